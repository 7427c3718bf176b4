// A timer for one blocking call: after `after` it runs `on_deadline` once,
// on a thread of its own, unless the call ended first.
//
//   DeadlineWatchdog watchdog(remaining, [cancel]() mutable { cancel.set(true); });
//   auto reply = blocking_call();
//   if (watchdog.stop_and_check_fired()) return timed_out();
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vorma {

class DeadlineWatchdog {
public:
  DeadlineWatchdog(std::chrono::steady_clock::duration after, std::function<void()> on_deadline)
      : thread_([this, after, on_deadline = std::move(on_deadline)] {
          std::unique_lock lock(mutex_);
          if (cv_.wait_for(lock, after, [this] { return stopped_; })) return;
          fired_ = true;
          on_deadline();
        }) {}
  ~DeadlineWatchdog() { (void)stop_and_check_fired(); }
  DeadlineWatchdog(const DeadlineWatchdog&) = delete;
  DeadlineWatchdog& operator=(const DeadlineWatchdog&) = delete;

  // Ends the timer (waiting for a firing under way) and tells whether it fired.
  bool stop_and_check_fired() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_; // last: it starts once the members it uses exist
};

} // namespace vorma
