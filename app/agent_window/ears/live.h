// The assistant's live ear: the question microphone over dictation's listen
// sessions. It hands one listen job at a time to the dictation listener
// (which opens the microphone and recognises the speech), refuses a second,
// asks the job to finish when the question is over and waits at most 15
// seconds for its one answer. Opening and every ending tell the rest that
// the listening state changed.
//
//   auto ear = std::make_shared<LiveEar>(dictation_listen_starter());
//   if (auto opened = ear->open_question_mic(app); !opened) ...
//   Result<QuestionHeard> heard = ear->close_question_mic(app);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/listening_state.h"
#include "app/dictation/dictation_manager.h"

namespace vorma::app::agent_window {

// How long a close waits for the listener's answer.
inline constexpr std::chrono::seconds kCloseWait{15};
// The bound of a plain question session, in seconds.
inline constexpr std::uint64_t kQuestionBound = 120;

// Hands a listen job to the listener: whether it waits behind another
// session, or the listener's refusal. The waiter lives while the job does.
using ListenStarter = std::function<Result<bool>(
    AppHandle& app, std::unique_ptr<dictation::ListenCommand> job, dictation::ListenWaiterPtr)>;

// The dictation listener registered on the handle; "vorma is not ready to
// listen yet." while there is none.
ListenStarter dictation_listen_starter();

struct LiveEarOptions {
  std::shared_ptr<ListeningClock> clock{};           // none: the real one
  std::chrono::milliseconds close_wait = kCloseWait; // tests shorten it
  std::function<void(AppHandle&)> changed{};         // none: `listening_changed`
  // Shows the refusal of a session that ended before it was collected.
  std::function<void(AppHandle&, std::string_view)> refused{};
};

class LiveEar final : public QuestionMic {
public:
  using Options = LiveEarOptions;

  explicit LiveEar(ListenStarter starter, Options options = {});
  ~LiveEar() override;

  bool can_listen() override { return true; }
  Status open_question_mic(AppHandle& app) override;
  Result<LiveText> open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                             std::optional<std::string> text) override;
  Result<QuestionHeard> close_question_mic(AppHandle& app) override;
  void collect_ended_session(AppHandle& app) override;
  void stop(AppHandle& app) override;
  void stop_streaming(AppHandle& app) override;
  void finish_streaming(AppHandle& app) override;
  bool is_listening() override;
  bool awaiting_listener() override;

  struct Session;

private:
  enum class Which : std::uint8_t { Any, Streaming, Answered };

  Status open(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
              std::optional<std::string> text,
              std::optional<channel::Sender<dictation::ListenProgress>> live);
  std::unique_ptr<Session> take(Which which);
  // Takes the session out (as `which` allows), tells the job and the rest.
  void end(AppHandle& app, Which which, std::optional<bool> control);
  void drop_answered();

  ListenStarter starter_;
  Options options_;
  std::mutex slot_mutex_;
  std::unique_ptr<Session> slot_;
  std::atomic<std::uint64_t> pending_closes_{0};
};

} // namespace vorma::app::agent_window
