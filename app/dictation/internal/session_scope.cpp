/*
 * Releases a session's resources through flags set before the release call, so an explicit release
 * followed by the destructor acts once. The worker runs on its own thread, and its fault is stored
 * there and read after the join.
 */
#include "app/dictation/internal/session_scope.h"

namespace vorma::app::dictation::internal {

void MuteHold::restore() {
  if (restored_) return;
  restored_ = true;
  host_.restore_output_mute(muted_);
}

void EscapeHold::arm() { host_.post_escape_arm(armed_); }

void EscapeHold::release() {
  if (posted_) return;
  posted_ = true;
  // The flag is shared with the posted calls, so it can outlive this object.
  host_.post_escape_disarm(armed_);
}

void SourceHold::close() {
  if (closed_ || !source_) return;
  closed_ = true;
  source_->close();
}

WorkerScope::WorkerScope(StreamWorkerParts parts) {
  auto [sender, receiver] = channel::make_bounded<WorkerMessage>(kWorkerChannelCapacity);
  sender_ = std::move(sender);
  parts.audio = std::move(receiver);
  parts.stop = stop_;
  // The thread captures `this`, so the scope must stay in place until the join.
  thread_ = std::thread([this, parts = std::move(parts)]() mutable {
    try {
      run_stream_worker(std::move(parts));
    } catch (...) {
      fault_ = std::current_exception();
    }
  });
}

WorkerScope::~WorkerScope() {
  if (!thread_.joinable()) return;
  stop_->store(true);
  // Stop is set before the channel closes, so the worker sees it while messages are still queued.
  sender_ = {};
  thread_.join();
}

bool WorkerScope::send(WorkerMessage message) { return sender_.send(std::move(message)); }

void WorkerScope::finish() {
  // Closed before the join, or the worker could wait for messages for ever.
  sender_ = {};
  if (thread_.joinable()) thread_.join();
  if (auto fault = std::exchange(fault_, nullptr)) std::rethrow_exception(fault);
}

} // namespace vorma::app::dictation::internal
