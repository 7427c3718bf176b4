/*
 * Runs real threads through the life of a group: sleepers cut short by the close, an idle wait
 * that leaves the group open, a spawn refused after the close, and a thread that outlasts the
 * limit.
 */
#include "vorma-core/thread_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace vorma {
namespace {

TEST(ThreadGroup, CloseWakesSleepersAndJoinsEveryThread) {
  ThreadGroup group;
  std::atomic<int> finished{0};
  std::atomic<int> cut_short{0};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(group.spawn("sleeper", [&] {
      if (!group.wait_for(std::chrono::hours(1))) ++cut_short;
      ++finished;
    }));
  EXPECT_EQ(group.close(), 0u);
  EXPECT_EQ(finished.load(), 3) << "close returned before its threads ended";
  EXPECT_EQ(cut_short.load(), 3);
  EXPECT_EQ(group.size(), 0u);
}

TEST(ThreadGroup, WaitingUntilIdleLeavesTheGroupOpen) {
  ThreadGroup group;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(group.spawn("short", [&] { ran = true; }));
  EXPECT_TRUE(group.wait_until_idle(std::chrono::seconds(30)));
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(group.closing());
  EXPECT_TRUE(group.spawn("another", [] {}));
}

TEST(ThreadGroup, RefusesThreadsOnceClosing) {
  ThreadGroup group;
  group.close();
  bool ran = false;
  EXPECT_FALSE(group.spawn("late", [&] { ran = true; }));
  EXPECT_TRUE(group.closing());
  EXPECT_FALSE(ran);
}

TEST(ThreadGroup, AThreadPastTheLimitIsCountedAndStaysWithTheGroup) {
  std::mutex gate;
  // The test holds the gate, so the thread blocks in a plain lock, which the close cannot cut
  // short as it does wait_for.
  std::unique_lock held(gate);
  auto group = std::make_unique<ThreadGroup>();
  ASSERT_TRUE(group->spawn("stuck", [&] { std::lock_guard wait(gate); }));
  EXPECT_EQ(group->close(std::chrono::milliseconds(1)), 1u);
  EXPECT_EQ(group->size(), 1u);
  // Without this release the close below would wait for a thread that cannot end.
  held.unlock();
  EXPECT_EQ(group->close(), 0u);
}

} // namespace
} // namespace vorma
