/*
 * One flag under a mutex carries the signal: notify sets it, and the wait or take that sees it
 * first clears it.
 */
#include "vorma-core/wake_signal.h"

namespace vorma {

void WakeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_one();
}

bool WakeSignal::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate absorbs spurious wake-ups.
  if (!woken_.wait_until(lock, deadline, [&] { return pending_; })) return false;
  pending_ = false;
  return true;
}

bool WakeSignal::take() {
  std::lock_guard lock(mutex_);
  const bool was = pending_;
  pending_ = false;
  return was;
}

} // namespace vorma
