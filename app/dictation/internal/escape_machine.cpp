/*
 * Tracks whether a discard is pending and how long undone discards lasted. A resume clears the
 * pending state and banks its time; a discard leaves it set, so the caller must act on it. Nothing
 * fires by itself: the caller polls expired().
 */
#include "app/dictation/internal/escape_machine.h"

namespace vorma::app::dictation::internal {

namespace {

Clock::duration minus_floor(Clock::duration a, Clock::duration b) {
  return a > b ? a - b : Clock::duration::zero();
}

} // namespace

EscapeMachine::Action EscapeMachine::press(Clock::time_point now, std::size_t words) {
  if (!pending_since_) {
    if (resumed_at_ && now - *resumed_at_ < kEscapeDebounce) return Action::Ignore;
    if (words <= kEscapeWordFloor) return Action::DiscardNow;
    pending_since_ = now;
    return Action::StartPending;
  }
  const auto since = now - *pending_since_;
  if (since < kEscapeDebounce) return Action::Ignore;
  if (since >= kUndoWindow) return Action::DiscardPending;
  // A press at 10 s undone at 11.2 s banks 1.2 s, so a dictation begun at 0 s measures 18.8 s at
  // 20 s.
  paused_total_ += since;
  pending_since_.reset();
  resumed_at_ = now;
  return Action::Resume;
}

bool EscapeMachine::expired(Clock::time_point now) const {
  return pending_since_ && now - *pending_since_ >= kUndoWindow;
}

Clock::duration EscapeMachine::active_duration(Clock::time_point t0, Clock::time_point now) const {
  Clock::duration length = minus_floor(now - t0, paused_total_);
  if (pending_since_) length = minus_floor(length, now - *pending_since_);
  return length;
}

} // namespace vorma::app::dictation::internal
