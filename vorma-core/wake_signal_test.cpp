#include "vorma-core/wake_signal.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(WakeSignal, NotifyWakesAWaitingThread) {
  WakeSignal signal;
  std::atomic<bool> woken{false};
  std::thread waiter([&] { woken = signal.wait_for(60s); });
  // Whether the waiter is already waiting or not, the notification reaches it.
  signal.notify();
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(signal.take());
}

TEST(WakeSignal, OneNotificationWakesOneOfTwoWaiters) {
  WakeSignal signal;
  std::atomic<int> woken{0};
  auto wait = [&] {
    if (signal.wait_for(60s)) ++woken;
  };
  std::thread first(wait);
  std::thread second(wait);
  signal.notify();
  // Wait until one of them took it, then release the other.
  while (woken.load() == 0)
    std::this_thread::yield();
  EXPECT_EQ(woken.load(), 1);
  signal.notify();
  first.join();
  second.join();
  EXPECT_EQ(woken.load(), 2);
}

} // namespace
} // namespace vorma
