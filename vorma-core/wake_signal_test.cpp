#include "vorma-core/wake_signal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace vorma {
namespace {

using namespace std::chrono_literals;

TEST(WakeSignal, WithoutNotificationTheDeadlinePasses) {
  WakeSignal signal;
  EXPECT_FALSE(signal.wait_for(0ms));
  EXPECT_FALSE(signal.wait_until(WakeSignal::Clock::now() - 1s));
  EXPECT_FALSE(signal.take());
}

TEST(WakeSignal, NotificationsBeforeAWaitCountAsOne) {
  WakeSignal signal;
  signal.notify();
  signal.notify();
  signal.notify();
  EXPECT_TRUE(signal.wait_for(0ms));  // even a deadline already past sees it
  EXPECT_FALSE(signal.wait_for(0ms)); // and it was taken
  signal.notify();
  EXPECT_TRUE(signal.take());
  EXPECT_FALSE(signal.take());
}

// One thread that waits on the signal once. The test sees when the thread
// sleeps inside that wait, so a notification is known to reach a waiter
// rather than to leave a pending one.
class Waiter {
public:
  Waiter(WakeSignal& signal, WakeSignal::Clock::time_point deadline)
      : deadline_(deadline), thread_([this, &signal] {
          tid_ = ::gettid();
          started_ = true;
          woken_ = signal.wait_until(deadline_);
          returned_at_ = WakeSignal::Clock::now();
          done_ = true;
        }) {}
  ~Waiter() { join(); }

  // Returns once the thread sleeps in its wait (nothing else can put it to
  // sleep: the signal's lock is free while another waiter sleeps) or has
  // returned from it.
  void await_sleep_or_return() const {
    while (!started_)
      std::this_thread::yield();
    while (!done_ && state() != 'S')
      std::this_thread::yield();
  }

  bool done() const { return done_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // After join: what the wait answered, and whether it returned before its deadline.
  bool woken() const { return woken_; }
  bool returned_early() const { return returned_at_ < deadline_; }

private:
  // The scheduler's state letter of the thread ('R', 'S', ...), or 0 once it has gone.
  char state() const {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t name_end = line.rfind(')'); // the name may hold spaces and ')'
    return name_end == std::string::npos || name_end + 2 >= line.size() ? 0 : line[name_end + 2];
  }

  const WakeSignal::Clock::time_point deadline_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  bool woken_ = false;
  WakeSignal::Clock::time_point returned_at_;
  std::thread thread_; // last: it uses every member above
};

TEST(WakeSignal, NotifyWakesAWaitingThread) {
  WakeSignal signal;
  Waiter waiter(signal, WakeSignal::Clock::now() + 60s);
  waiter.await_sleep_or_return();
  ASSERT_FALSE(waiter.done()) << "returned without a notification";
  signal.notify();
  waiter.join();
  EXPECT_TRUE(waiter.woken());
  EXPECT_TRUE(waiter.returned_early()) << "woken by its deadline, not by the notification";
  EXPECT_FALSE(signal.take());
}

TEST(WakeSignal, OneNotificationWakesOneOfTwoWaiters) {
  WakeSignal signal;
  const auto deadline = WakeSignal::Clock::now() + 60s;
  Waiter first(signal, deadline);
  first.await_sleep_or_return();
  Waiter second(signal, deadline);
  second.await_sleep_or_return();
  ASSERT_FALSE(first.done() || second.done()) << "returned without a notification";

  signal.notify();
  while (!first.done() && !second.done())
    std::this_thread::yield();
  Waiter& woken = first.done() ? first : second;
  Waiter& other = first.done() ? second : first;
  woken.join();
  EXPECT_TRUE(woken.woken());
  // The other one goes on waiting (back to sleep if it was woken at all).
  other.await_sleep_or_return();
  EXPECT_FALSE(other.done()) << "one notification ended both waits";
  EXPECT_FALSE(signal.take());

  signal.notify();
  other.join();
  EXPECT_TRUE(other.woken());
  EXPECT_TRUE(other.returned_early());
}

} // namespace
} // namespace vorma
