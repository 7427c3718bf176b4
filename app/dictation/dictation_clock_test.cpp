#include "app/dictation/dictation_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace vorma::app::dictation {
namespace {

using namespace std::chrono_literals;

TEST(DictationClock, TheShutdownWakesEverySleeperAndJoinsItsThread) {
  DictationClock clock;
  std::atomic<int> woken_early{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < 3; ++i)
    clock.spawn([&] {
      // A wait far longer than any test: only the shutdown ends it.
      if (!clock.sleep_for(24h)) ++woken_early;
      ++ended;
    });
  clock.shut_down();
  // Joined: every body has run to its end before the shutdown returned.
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(woken_early.load(), 3);
}

TEST(DictationClock, AfterTheShutdownSleepsEndAtOnceAndSpawnsDoNotRun) {
  DictationClock clock;
  clock.shut_down();
  EXPECT_FALSE(clock.sleep_for(24h));
  std::atomic<bool> ran{false};
  clock.spawn([&] { ran = true; });
  clock.shut_down();
  EXPECT_FALSE(ran.load());
}

TEST(DictationClock, ASleepThatRunsOutSaysSo) {
  DictationClock clock;
  EXPECT_TRUE(clock.sleep_for(1ms));
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) // finished threads are joined by the next spawn
    clock.spawn([&] { ++ran; });
  clock.shut_down();
  EXPECT_EQ(ran.load(), 4);
}

} // namespace
} // namespace vorma::app::dictation
