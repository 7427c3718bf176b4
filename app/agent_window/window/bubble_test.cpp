/*
 * Checks the bubble's behaviour against fake windows, a fake shell and a controlled clock from
 * WindowRig. The tests call the window functions directly, then compare the shared BubbleState,
 * the fake windows' recorded state and the events sent to the page. Tasks posted to the UI thread
 * have taken effect by the time a call returns, so the results can be read at once; timed threads
 * wait for run_threads.
 */
#include "app/agent_window/window/bubble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app/agent_window/turn/record.h"
#include "app/agent_window/window/testing/window_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using testing::Strings;
using testing::WindowRig;

AgentTurn turn(TurnStatus status, TurnKind kind = TurnKind::Asked) {
  AgentTurn t;
  // One fixed id, so two updates built here count as the same turn unless it finishes in between.
  t.id = "turn-1";
  t.status = status;
  t.kind = kind;
  return t;
}

BackendStatus cause(std::string kind) {
  BackendStatus status;
  status.kind = std::move(kind);
  status.program = "Claude Code";
  return status;
}

long count_of(const std::vector<std::string>& calls, std::string_view call) {
  return std::count(calls.begin(), calls.end(), call);
}

class Bubble : public ::testing::Test {
protected:
  BubbleState& state() { return *rig.parts->bubble; }
  std::optional<EarNotice> notice() {
    // Copied out under the lock that bubble_to_front holds when it stores a notice.
    std::lock_guard lock(state().notice_mutex);
    return state().notice;
  }
  void to_front(const AgentTurn& t, bool bring_up = true) {
    bubble_to_front(rig.app, *rig.parts, t, bring_up);
  }

  // Declared first because the two windows below are created through it.
  WindowRig rig;
  // The ear's top edge is at 1004; the placements expected below are measured upwards from it.
  std::shared_ptr<shell::testing::FakeWindow> ear = rig.add_ear({1614, 1004, 290, 60});
  std::shared_ptr<shell::testing::FakeWindow> bubble = [this] {
    auto window = rig.add_bubble({1408, 748, 496, 240});
    // Starts hidden, so a visible bubble in a test is the result of a show.
    window->update([](auto& s) { s.visible = false; });
    return window;
  }();
};

TEST_F(Bubble, AWorkingTurnBringsTheBubbleUpOnce) {
  to_front(turn(TurnStatus::Working));
  EXPECT_TRUE(bubble->state().visible);
  EXPECT_TRUE(state().shown);
  EXPECT_TRUE(state().up);
  // The id is already in `announced`, so this update returns before queueing another show.
  to_front(turn(TurnStatus::Working));
  EXPECT_EQ(count_of(bubble->state().calls, "show"), 1);

  // Once finished its id is forgotten: a new round of it comes up again.
  to_front(turn(TurnStatus::Answered));
  EXPECT_TRUE(state().announced.empty());
  bubble->update([](auto& s) { s.visible = false; });
  // The bubble is hidden by hand here, without hide_bubble, so the flag has to be lowered with it.
  state().shown = false;
  to_front(turn(TurnStatus::Queued));
  EXPECT_EQ(count_of(bubble->state().calls, "show"), 2);
}

TEST_F(Bubble, ATurnNotMarkedLeavesTheBubbleDown) {
  to_front(turn(TurnStatus::Working), /*bring_up=*/false);
  EXPECT_FALSE(bubble->state().visible);
  // An unmarked turn must not be recorded, or a later marked update of it would be ignored.
  EXPECT_TRUE(state().announced.empty());
}

TEST_F(Bubble, ATurnThatFinishesUnseenLeavesTheEarANotice) {
  struct Case {
    AgentTurn turn;
    std::optional<EarNotice> notice;
  };
  auto failed = [](std::optional<BackendStatus> why) {
    AgentTurn t = turn(TurnStatus::Failed);
    t.cause = std::move(why);
    return t;
  };
  const Case cases[] = {
      {turn(TurnStatus::Answered), EarNotice{0, std::nullopt}},
      {turn(TurnStatus::Answered, TurnKind::Wrap), EarNotice{4, std::nullopt}},
      {turn(TurnStatus::Silent), EarNotice{1, std::nullopt}},
      {turn(TurnStatus::Silent, TurnKind::Wrap), std::nullopt},
      {failed(std::nullopt), EarNotice{1, std::nullopt}},
      {failed(cause("notInstalled")), EarNotice{2, "Claude Code"}},
      {failed(cause("notSignedIn")), EarNotice{3, "Claude Code"}},
      {failed(cause("keyInTerminal")), EarNotice{3, "Claude Code"}},
      {turn(TurnStatus::Stopped), std::nullopt},
  };
  // No case shows the bubble, so `shown` stays false throughout and each turn counts as unseen.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(json_name(c.turn.status)) + " " + std::string(json_name(c.turn.kind)));
    {
      std::lock_guard lock(state().notice_mutex);
      // A turn without a notice leaves the old one in place, so without this reset the silent wrap
      // case would still find kind 1 from the case before it.
      state().notice.reset();
    }
    state().notice_pending = false;
    to_front(c.turn);
    EXPECT_EQ(notice(), c.notice);
    EXPECT_EQ(state().notice_pending, c.notice.has_value());
  }
}

TEST_F(Bubble, ATurnThatFinishesInViewLeavesNoNotice) {
  // Only the flag decides whether a turn was seen; the fake window itself is still hidden.
  state().shown = true;
  to_front(turn(TurnStatus::Answered));
  EXPECT_FALSE(notice());
  EXPECT_FALSE(state().notice_pending);
}

TEST_F(Bubble, ShowingItPlacesItAboveTheEarAndClearsTheNotice) {
  state().notice_pending = true;
  show_bubble(rig.app, *rig.parts, /*focus=*/false);
  EXPECT_TRUE(state().shown);
  EXPECT_FALSE(state().notice_pending);
  // No height has been stored yet, and the bubble comes out 240 high: 1004 - 240 = 764 puts its
  // bottom edge on the ear's top. The starting frame was at 748, so the match proves it moved.
  EXPECT_EQ(bubble->state().frame, (shell::Frame{1404, 764, 496, 240}));
  EXPECT_EQ(rig.events("agent:placement"), (Strings{R"(agent {"opens":"up","beside":null})"}));
  EXPECT_TRUE(rig.events("agent:focus").empty());
  EXPECT_FALSE(bubble->state().focused);
}

TEST_F(Bubble, WithFocusItTakesTheKeyboardAndTellsThePage) {
  show_bubble(rig.app, *rig.parts, /*focus=*/true);
  EXPECT_TRUE(bubble->state().focused);
  EXPECT_EQ(rig.events("agent:focus"), (Strings{"agent null"}));
}

TEST_F(Bubble, NothingShowsBesideAHiddenEar) {
  ear->update([](auto& s) { s.visible = false; });
  show_bubble(rig.app, *rig.parts, /*focus=*/true);
  EXPECT_FALSE(bubble->state().visible);
  EXPECT_FALSE(state().shown);
  // The visibility check comes before the placement, so the page hears nothing either.
  EXPECT_TRUE(rig.events("agent:placement").empty());
}

TEST_F(Bubble, WithoutTheEarsFrameItStaysWhereItWas) {
  ear->update([](auto& s) { s.fail_reads = true; });
  auto ear_window = rig.shell.window(kEarLabel);
  auto bubble_window = rig.shell.window(kBubbleLabel);
  // Called directly, so that show_bubble's own visibility check plays no part in the result.
  place_bubble(rig.app, *rig.parts, ear_window, bubble_window);
  EXPECT_EQ(bubble->state().frame, (shell::Frame{1408, 748, 496, 240}));
  EXPECT_TRUE(rig.events("agent:placement").empty());
}

TEST_F(Bubble, ANewContentHeightPlacesAShownBubbleAgain) {
  store_bubble_height(rig.app, *rig.parts, 900);
  EXPECT_EQ(bubble->state().frame.height, 240); // hidden: only remembered
  show_bubble(rig.app, *rig.parts, false);
  // The 900 asked for is cut to 520 here, and 1004 - 520 = 484 gives the top.
  EXPECT_EQ(bubble->state().frame, (shell::Frame{1404, 484, 496, 520}));
  store_bubble_height(rig.app, *rig.parts, 300);
  // The bubble is shown now, so the new height applies without another show: 1004 - 300 = 704.
  EXPECT_EQ(bubble->state().frame, (shell::Frame{1404, 704, 496, 300}));
}

TEST_F(Bubble, TheEarIsKeptOverTheBubbleOnlyWhereTheyOverlap) {
  show_bubble(rig.app, *rig.parts, false);
  EXPECT_FALSE(state().overlaps_ear);
  EXPECT_FALSE(bubble->state().stacked_below);

  // A screen too short for both: the bubble covers the ear's strip.
  rig.shell.set_monitors({{"short", {0, 0, 800, 300}, {0, 0, 800, 300}, 1.0}});
  // The ear spans 120 to 180 on a screen 300 high, which leaves 120 above and 120 below, too
  // little for 240. Left and right of it are 255 each, too narrow for 496, so an overlap can't be
  // avoided.
  ear->update([](auto& s) { s.frame = {255, 120, 290, 60}; });
  show_bubble(rig.app, *rig.parts, false);
  EXPECT_TRUE(state().overlaps_ear);
  EXPECT_EQ(bubble->state().stacked_below, "agent-ear");

  // Hidden windows keep their order.
  bubble->update([](auto& s) { s.stacked_below.reset(); });
  ear->update([](auto& s) { s.visible = false; });
  // overlaps_ear is still true from the last show, so it is the ear's hidden state that prevents
  // the ordering.
  restack_ear_and_bubble(rig.app, *rig.parts);
  EXPECT_FALSE(bubble->state().stacked_below);
}

TEST_F(Bubble, HidingItForgetsItWasShown) {
  show_bubble(rig.app, *rig.parts, false);
  hide_bubble(rig.app, *rig.parts);
  EXPECT_FALSE(bubble->state().visible);
  EXPECT_EQ(count_of(bubble->state().calls, "hide_unmapped"), 1);
  EXPECT_FALSE(state().shown);
  EXPECT_FALSE(state().overlaps_ear);
}

TEST_F(Bubble, TheSecondHideWaitsAndIsSkippedWhenTheEarCameBack) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    bubble->update([](auto& s) { s.visible = true; });
    state().keep = false;
    start_second_hide(rig.app, *rig.parts);
    // The step has been started but its body hasn't run; the rig holds it until run_threads.
    ASSERT_EQ(rig.threads.size(), 1u);
    EXPECT_EQ(rig.threads[0].name, "agent-bubble-settle");
    // Changed after the start and before the body runs, as when the ear returns during the wait.
    state().keep = keep;
    rig.run_threads();
    EXPECT_EQ(rig.time.waits().back(), 500ms);
    // With `keep` low the second hide takes the bubble away; with it raised the bubble stays
    // visible.
    EXPECT_EQ(bubble->state().visible, keep);
  }
}

TEST_F(Bubble, AlwaysOnTopFollowsTheSetting) {
  apply_window_float(rig.app, *rig.parts, false);
  EXPECT_FALSE(ear->state().always_on_top);
  EXPECT_FALSE(bubble->state().always_on_top);
  EXPECT_FALSE(state().on_top);
  // Makes just the bubble refuse, so the ear's change can be seen to succeed beside the logged
  // failure.
  bubble->update([](auto& s) { s.fail_actions = true; });
  vorma::testing::LogCapture logs;
  apply_window_float(rig.app, *rig.parts, true);
  EXPECT_TRUE(ear->state().always_on_top);
  EXPECT_TRUE(logs.contains("Failed to set agent window float: "));
}

TEST(BubblePlacementPayload, NamesWhichWayItOpensAndItsSide) {
  EXPECT_EQ(write_placement(true, std::nullopt), R"({"opens":"up","beside":null})");
  // Covers the side as a string, where the first case has null.
  EXPECT_EQ(write_placement(false, EarSide::Left), R"({"opens":"down","beside":"left"})");
}

} // namespace
} // namespace vorma::app::agent_window
