/*
 * Plays holds and releases in a simulated listening world whose clock moves when a test advances
 * it or when the code sleeps. The `on_sleep` hook receives the total slept so far and lets a test
 * add lines, or press and release again, in the middle of a running `end_press`. The last test
 * checks the window function alone with times it makes up.
 */
#include "app/agent_window/press.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/agent_window/ears/testing/listening_world.h"
#include "app/engine/engine_neighbours.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

class ImportRunning final : public engine::ImportActivity {
public:
  bool import_in_progress() override { return true; }
};

class HoldToTalk : public ::testing::Test {
protected:
  // Each test of the fixture starts inside a recorded meeting, since `begin_press` refuses without
  // one.
  HoldToTalk() { world.record_meeting("m1"); }

  PressSide& press() { return *world.listening().press; }

  testing::ListeningWorld world;
};

TEST_F(HoldToTalk, APressNeedsARecordingAndNoImport) {
  // A second world is needed because the fixture's own is already recording.
  testing::ListeningWorld idle; // nothing records
  EXPECT_FALSE(begin_press(idle.app, *idle.parts));
  EXPECT_TRUE(std::holds_alternative<PressIdle>(idle.listening().press->state()));

  world.app.manage<engine::ImportActivity>(std::make_shared<ImportRunning>());
  EXPECT_FALSE(begin_press(world.app, *world.parts));
}

TEST_F(HoldToTalk, TheReleaseAsksOnlyTheMicrophoneLinesSaidDuringTheHold) {
  ASSERT_TRUE(world.hear("microphone", "Before the press."));
  ASSERT_TRUE(begin_press(world.app, *world.parts));
  EXPECT_TRUE(press().is_press_held());
  ASSERT_TRUE(world.hear("microphone", "What did"));
  ASSERT_TRUE(world.hear("system", "Someone else talks."));
  ASSERT_TRUE(world.hear("microphone", "Ana promise?"));
  world.clock->advance(2s);

  const auto asked = end_press(world.app, *world.parts);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->question, "What did Ana promise?");
  // `released_at` is taken before the wait begins, so the collection adds nothing to the 2 s.
  EXPECT_EQ(asked->released_at - asked->pressed_at, 2s);
  EXPECT_TRUE(std::holds_alternative<PressIdle>(press().state()));
  // The lines up to the release belong to the hold.
  EXPECT_EQ(world.listening().live->consumed(), 4u);
}

TEST_F(HoldToTalk, WithoutANewMicrophoneLineTheCollectionRunsItsFiveSeconds) {
  ASSERT_TRUE(begin_press(world.app, *world.parts));
  ASSERT_TRUE(world.hear("microphone", "Said in the hold."));
  // Lines of the other side never end the wait nor join the question.
  world.clock->on_sleep = [this](std::chrono::milliseconds slept) {
    // `slept` is a running total, so this happens once, in the third sleep of 100 ms.
    if (slept == 300ms) (void)world.hear("system", "The far side answers.");
  };
  const auto asked = end_press(world.app, *world.parts);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->question, "Said in the hold.");
  EXPECT_EQ(world.clock->sleeps(), 50); // every 100 ms for 5 s
  // The far side's line after the release was read, so it is consumed too.
  EXPECT_EQ(world.listening().live->consumed(), 2u);
}

TEST_F(HoldToTalk, AMicrophoneLineAfterTheReleaseEndsTheWaitAtTheNextLook) {
  ASSERT_TRUE(begin_press(world.app, *world.parts));
  ASSERT_TRUE(world.hear("microphone", "What is"));
  world.clock->on_sleep = [this](std::chrono::milliseconds slept) {
    if (slept == 300ms) (void)world.hear("microphone", "the plan?");
  };
  const auto asked = end_press(world.app, *world.parts);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->question, "What is the plan?");
  // The new line has number 2, above the release mark of 1, so the look after the third sleep ends
  // the loop.
  EXPECT_EQ(world.clock->sleeps(), 3);
  EXPECT_EQ(world.listening().live->consumed(), 2u);
}

TEST_F(HoldToTalk, AHoldPastItsLimitOrWithoutAPressAsksNothing) {
  EXPECT_FALSE(end_press(world.app, *world.parts)); // never pressed

  ASSERT_TRUE(begin_press(world.app, *world.parts));
  ASSERT_TRUE(world.hear("microphone", "Too long ago."));
  world.clock->advance(kPressHoldLimit + 1ms);
  EXPECT_FALSE(press().is_press_held()); // no longer held, even before anything resets it
  // `release` finds the hold expired, stores idle and gives none, which the next check relies on.
  EXPECT_FALSE(end_press(world.app, *world.parts));
  EXPECT_TRUE(std::holds_alternative<PressIdle>(press().state()));
  // A refused release returns before the polling loop.
  EXPECT_EQ(world.clock->sleeps(), 0);
}

TEST_F(HoldToTalk, ASecondReleaseDuringTheCollectionAsksNothingAndANewerPressStays) {
  ASSERT_TRUE(begin_press(world.app, *world.parts));
  // The outer optional tells whether the nested call ran at all, the inner one what it returned.
  std::optional<std::optional<PressQuestion>> second;
  bool pressed_again = false;
  world.clock->on_sleep = [&](std::chrono::milliseconds slept) {
    // Runs inside the first call's sleep, which works because the press lock is not held while
    // waiting. The state is `PressReleased` and not a hold, so this call returns none at once.
    if (slept == 100ms) second = end_press(world.app, *world.parts);
    if (slept == 200ms) pressed_again = begin_press(world.app, *world.parts);
  };
  const auto first = end_press(world.app, *world.parts);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  ASSERT_TRUE(pressed_again);
  // The older collection left the newer hold alone.
  const PressState now = press().state();
  const auto* held = std::get_if<PressHeld>(&now);
  ASSERT_TRUE(held);
  // The first collection ends with `settle(1)`, which finds a hold in place of its released press
  // and changes nothing.
  EXPECT_EQ(held->id, 2u);
}

TEST(PressWindow, OpenWhileHeldWithinTheLimitOrCollecting) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  EXPECT_FALSE(press_window_open(PressIdle{}, t0));
  const PressHeld held{.id = 1, .start_sequence = 0, .pressed_at = t0};
  EXPECT_TRUE(press_window_open(held, t0 + kPressHoldLimit - 1ms));
  // At exactly 120 s, as at exactly `until` below, the window is already closed.
  EXPECT_FALSE(press_window_open(held, t0 + kPressHoldLimit));
  const PressReleased released{.id = 1, .until = t0 + 5s};
  EXPECT_TRUE(press_window_open(released, t0 + 4s));
  EXPECT_FALSE(press_window_open(released, t0 + 5s));
}

} // namespace
} // namespace vorma::app::agent_window
