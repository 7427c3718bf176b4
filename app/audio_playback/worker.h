// The playback executor: one thread, "vorma-playback", runs every playback
// operation in the order its request arrived, so two commands' effects never
// interleave. Callers queue a one-shot job and wait for its reply.
//
//   auto handle = spawn_playback_executor(std::make_shared<PlaybackController>(layer));
//   auto state = run_on_playback_executor<PlaybackState>(
//       **handle, [token](PlaybackController& c) { return play_session(c, token); });
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include "app/audio_playback/controller.h"
#include "vorma-core/channel.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app::audio_playback {

inline constexpr std::string_view kDroppedReply =
    "playback executor dropped the reply without replying";

// One operation with the inputs it captured and its reply slot.
using PlaybackJob = std::function<void(PlaybackController&)>;

// What the application state keeps of playback. Dropping it closes the queue
// and joins the executor.
struct PlaybackHandle {
  std::shared_ptr<PlaybackController> controller;
  NamedThread executor; // declared first: joined after the queue closed
  channel::Sender<PlaybackJob> queue;
};

// Starts the executor over `controller`. Fails when the thread cannot start.
Result<std::shared_ptr<PlaybackHandle>>
spawn_playback_executor(std::shared_ptr<PlaybackController> controller);

// The message of a caught fault.
std::string fault_text(const std::exception_ptr& fault);

// Runs `operation` on the executor and waits for its answer; on the calling
// thread when the executor has ended. A fault (an exception) inside it, or a
// reply slot dropped unanswered, comes back as the error.
template <class R>
Result<R> run_on_playback_executor(PlaybackHandle& handle,
                                   std::function<R(PlaybackController&)> operation) {
  auto reply = std::make_shared<std::promise<R>>();
  auto answer = reply->get_future();
  auto shared = std::make_shared<std::function<R(PlaybackController&)>>(std::move(operation));
  // Only the queued job holds the reply slot, so a job dropped unrun breaks it.
  const bool queued =
      handle.queue.send([reply = std::move(reply), shared](PlaybackController& controller) {
        try {
          reply->set_value((*shared)(controller));
        } catch (...) {
          reply->set_exception(std::current_exception());
        }
      });
  if (!queued) {
    try {
      return (*shared)(*handle.controller);
    } catch (...) {
      return fail(fault_text(std::current_exception()));
    }
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(std::string(kDroppedReply));
  } catch (...) {
    return fail(fault_text(std::current_exception()));
  }
}

} // namespace vorma::app::audio_playback
