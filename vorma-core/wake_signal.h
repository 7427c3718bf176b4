// A wake-up signal with notify-one behaviour: a notification wakes one waiter
// or, when nobody waits, makes the next wait return at once. Notifications that
// arrive before a wait count as one, and notifying never waits for a waiter.
//
//   WakeSignal tick;
//   tick.notify();                                        // from any thread
//   bool woken = tick.wait_until(next_deadline);          // false: the deadline passed
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vorma {

class WakeSignal {
public:
  using Clock = std::chrono::steady_clock;

  // Leaves one pending notification (at most one) and wakes one waiter.
  void notify();

  // Waits until notified or until `deadline`; takes the pending notification.
  // True when it was notified, false when the deadline passed first.
  bool wait_until(Clock::time_point deadline);
  bool wait_for(Clock::duration timeout) { return wait_until(Clock::now() + timeout); }

  // Takes a pending notification without waiting; true when there was one.
  bool take();

private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

} // namespace vorma
