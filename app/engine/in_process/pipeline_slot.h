// The engine's worker set of one model load, in its slot, and the one way
// control messages reach the workers: `send_control`, which waits for room
// (1 ms retries) instead of dropping, so control is delayed but never lost.
//
//   auto slot = pipeline.lock();
//   if (*slot) send_control((*slot)->workers.mic.sender, lane_msg::SetVadFloor{0.01f});
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "vorma-core/channel.h"
#include "vorma-engine/models/loaded_pipeline.h"
#include "vorma-engine/workers/commit_message.h"
#include "vorma-engine/workers/lane_message.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

// The loaded workers with the library they persist sessions into.
struct LivePipeline {
  vorma::engine::LoadedPipeline workers;
  std::shared_ptr<database::DbPool> db;
};

class PipelineSlot {
public:
  class Guard {
  public:
    std::optional<LivePipeline>& operator*() const { return *slot_; }
    std::optional<LivePipeline>* operator->() const { return slot_; }

  private:
    friend class PipelineSlot;
    Guard(std::mutex& mutex, std::optional<LivePipeline>& slot) : lock_(mutex), slot_(&slot) {}
    std::unique_lock<std::mutex> lock_;
    std::optional<LivePipeline>* slot_;
  };

  // Held to send control messages or take/install the set, never while
  // joining workers or waiting for their acknowledgements.
  Guard lock() { return Guard(mutex_, slot_); }

private:
  std::mutex mutex_;
  std::optional<LivePipeline> slot_;
};

enum class ControlSent { Sent, WorkerGone };

// Enqueues one control message, retrying every millisecond while the channel
// is full; `WorkerGone` once the worker's channel is closed.
inline ControlSent send_control(const channel::Sender<vorma::engine::LaneMessage>& to,
                                vorma::engine::LaneMessageKind message) {
  vorma::engine::LaneMessage queued{std::move(message), std::chrono::steady_clock::now()};
  for (;;) {
    switch (to.offer(std::move(queued))) {
    case channel::Offer::Accepted: return ControlSent::Sent;
    case channel::Offer::Disconnected: return ControlSent::WorkerGone;
    case channel::Offer::Full: std::this_thread::sleep_for(std::chrono::milliseconds(1)); break;
    }
  }
}

inline ControlSent send_control(const channel::Sender<vorma::engine::QueuedCommit>& to,
                                vorma::engine::CommitMessage message) {
  vorma::engine::QueuedCommit queued{std::move(message), std::chrono::steady_clock::now()};
  for (;;) {
    switch (to.offer(std::move(queued))) {
    case channel::Offer::Accepted: return ControlSent::Sent;
    case channel::Offer::Disconnected: return ControlSent::WorkerGone;
    case channel::Offer::Full: std::this_thread::sleep_for(std::chrono::milliseconds(1)); break;
    }
  }
}

} // namespace vorma::app::engine
