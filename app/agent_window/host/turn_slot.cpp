/*
 * Lets one turn run at a time and keeps the rest in order behind it, all under one mutex.
 * Admission or next() hands a drive a generation, which it passes back to register_tap, finish_run
 * and next. Once stop() has raised the generation, those calls leave the slot's turn and tap
 * alone, so a cancelled drive cannot disturb a later turn.
 */
#include "app/agent_window/host/turn_slot.h"

#include "app/agent_window/host/tap.h"

namespace vorma::app::agent_window {

// The caller must hold `mutex_`, so that state and change count belong together. The stop mark
// shows only when nothing runs.
StateStamp TurnSlot::stamp_locked() const {
  if (!running_) return {stopped_ ? TurnState::stopped() : TurnState::idle(), changes_};
  return {TurnState::running(*running_, waiting_.size()), changes_};
}

TurnSlot::Admitted TurnSlot::admit(WaitingEntry& entry, bool may_wait) {
  std::lock_guard lock(mutex_);
  Admitted admitted;
  // finish_run leaves `running_` set until next() is called, so a question arriving between the
  // two is queued and not started beside the drive.
  if (!running_ && waiting_.empty()) {
    stopped_ = false;
    running_ = entry.request.kind;
    ++generation_;
    admitted.decision = Decision::Started;
    admitted.generation = generation_;
  } else if (!may_wait) {
    admitted.decision = Decision::Busy;
  } else if (waiting_.size() < kMaxWaiting) {
    // Only this branch moves from `entry`; after Started, Busy or TooMany the caller still holds
    // it whole.
    waiting_.push_back(std::move(entry));
    admitted.decision = Decision::Queued;
  } else {
    admitted.decision = Decision::TooMany;
  }
  ++changes_;
  admitted.stamp = stamp_locked();
  return admitted;
}

TurnSlot::Admitted TurnSlot::admit_voicing(WaitingEntry& entry) {
  std::lock_guard lock(mutex_);
  Admitted admitted;
  if (!running_ && waiting_.empty()) {
    stopped_ = false;
    running_ = entry.request.kind;
    ++generation_;
    admitted.decision = Decision::Started;
    admitted.generation = generation_;
  } else {
    // At most one voicing waits: with V1, Q1, Q2 queued, a new V2 gives V2, Q1, Q2. The limit of
    // eight is not applied here.
    std::erase_if(waiting_, [](const WaitingEntry& waiting) { return bool(waiting.voicing); });
    waiting_.push_front(std::move(entry));
    admitted.decision = Decision::Queued;
  }
  ++changes_;
  admitted.stamp = stamp_locked();
  return admitted;
}

bool TurnSlot::holds(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return generation_ == generation;
}

bool TurnSlot::register_tap(std::uint64_t generation, std::shared_ptr<TurnTap> tap) {
  std::lock_guard lock(mutex_);
  if (generation_ != generation) return false;
  tap_ = std::move(tap);
  return true;
}

bool TurnSlot::finish_run(std::uint64_t generation) {
  // Declared before the lock, so it is destroyed after the unlock; if this is the last reference,
  // the tap's destructor runs outside the mutex.
  std::shared_ptr<TurnTap> released;
  std::lock_guard lock(mutex_);
  if (generation_ != generation) return false;
  released = std::move(tap_);
  tap_.reset();
  return true;
}

TurnSlot::Next TurnSlot::next(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  Next next;
  ++changes_;
  // A stale drive gets `ours` false and a default stamp, though its call has still raised the
  // change count.
  if (generation_ != generation) return next;
  next.ours = true;
  if (!waiting_.empty()) {
    next.entry = std::move(waiting_.front());
    waiting_.pop_front();
    // The slot passes straight from one turn to the next under the same lock, so no admission can
    // find it free in between.
    running_ = next.entry->request.kind;
    ++generation_;
    next.generation = generation_;
  } else {
    running_.reset();
  }
  next.stamp = stamp_locked();
  return next;
}

TurnSlot::Stopped TurnSlot::stop() {
  std::lock_guard lock(mutex_);
  Stopped stopped;
  stopped.anything = running_.has_value() || !waiting_.empty();
  if (stopped.anything) {
    stopped_ = true;
    stopped.waiting.assign(std::make_move_iterator(waiting_.begin()),
                           std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    running_.reset();
    ++generation_;
  }
  stopped.running = std::move(tap_);
  tap_.reset();
  ++changes_;
  stopped.stamp = stamp_locked();
  return stopped;
}

TurnSlot::StartOver TurnSlot::start_over() {
  std::lock_guard lock(mutex_);
  StartOver outcome;
  // A refusal changes nothing, not even the change count, and its stamp stays default.
  if (running_) {
    outcome.refused = true;
    return outcome;
  }
  outcome.was_stopped = stopped_;
  stopped_ = false;
  ++changes_;
  outcome.stamp = stamp_locked();
  return outcome;
}

StateStamp TurnSlot::state() const {
  std::lock_guard lock(mutex_);
  return stamp_locked();
}

std::size_t TurnSlot::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::shared_ptr<TurnTap> TurnSlot::running_tap() const {
  std::lock_guard lock(mutex_);
  return tap_;
}

std::optional<std::string> TurnSlot::running_turn_id() const {
  // The tap's own lock is taken after the slot's is released.
  std::shared_ptr<TurnTap> tap = running_tap();
  if (!tap) return std::nullopt;
  return tap->snapshot().id;
}

} // namespace vorma::app::agent_window
