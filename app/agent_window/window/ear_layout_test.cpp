/*
 * Drives the ear's layout steps against a fake window and shell, checking the events sent to the
 * page, the recorded state and the window's frame. EarFit covers the handshake of requests, grants
 * and settled reports, along with waiting and side changes; ReplaceEar builds on it for saved
 * places. The ear starts in the bottom-right corner of a 1920 by 1080 screen, 16 from both edges,
 * and the expected numbers follow from that.
 */
#include "app/agent_window/window/ear_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app/agent_window/window/testing/window_rig.h"

namespace vorma::app::agent_window {
namespace {

using floating_window::EarAnchoring;
using floating_window::EarSettled;
using floating_window::EarWants;
using testing::Strings;
using testing::WindowRig;

class EarFit : public ::testing::Test {
protected:
  // The layout steps expect the caller to hold the ear's lock, so it is taken here around the
  // call.
  void report(const floating_window::EarReport& r) {
    std::lock_guard lock(state().mutex);
    apply_ear_report(rig.app, state(), *ear, r);
  }
  EarState& state() { return *rig.parts->ear; }
  shell::Frame frame() const { return ear->state().frame; }

  // Declared before the ear, whose initialiser uses the rig.
  WindowRig rig;
  std::shared_ptr<shell::testing::FakeWindow> ear = rig.add_ear({1614, 1004, 290, 60});
};

TEST_F(EarFit, ARequestIsGrantedOnTheEarsSideAndTheStripShrinksOnceSettled) {
  // 100.2 rounds up to a pill of 101, and the margins of 24 make the visible length 125.
  report(EarWants{1, 100.2});
  EXPECT_EQ(rig.events("agent:ear-fit"),
            (Strings{R"(agent-ear {"seq":1,"width":101.0,"anchor":"right"})"}));
  EXPECT_EQ(state().granted, (GrantedFit{1, 101, EarSide::Right}));
  EXPECT_EQ(state().wanted_length, 125);
  EXPECT_EQ(state().fitted_length, kStripLength); // shrinks only once settled

  report(EarSettled{1});
  EXPECT_EQ(state().fitted_length, 125);
  // The window stays one long strip with its right end where it was.
  EXPECT_EQ(frame(), (shell::Frame{1614, 1004, 290, 60}));

  // 300 is capped at a pill of 266, which with its margins fills the whole 290 strip.
  report(EarWants{2, 300});
  EXPECT_EQ(state().fitted_length, 290); // grows at once
  EXPECT_EQ(state().granted, (GrantedFit{2, 266, EarSide::Right}));
}

TEST_F(EarFit, AnOlderRequestIsIgnoredAndAnEqualOneAppliedAgain) {
  report(EarWants{5, 200});
  // Dropped for its lower seq, so the two events counted below both belong to seq 5.
  report(EarWants{4, 10});
  report(EarWants{5, 200});
  EXPECT_EQ(rig.events("agent:ear-fit").size(), 2u);
  EXPECT_EQ(state().latest_seq, 5u);
  EXPECT_EQ(state().granted.width, 200);
}

TEST_F(EarFit, AnOlderSettledNeverShrinks) {
  // A pill of 30 is raised to 60, which would give a strip of 84. Seq 4 replaces that with 124
  // before the page settles on 3.
  report(EarWants{3, 30});
  report(EarWants{4, 100});
  report(EarSettled{3});
  EXPECT_EQ(state().fitted_length, kStripLength);
  report(EarSettled{4});
  EXPECT_EQ(state().fitted_length, 124);
}

TEST_F(EarFit, RequestsWaitDuringADragAndTheNewestWins) {
  state().drag = DragPhase::Moving;
  report(EarWants{1, 100});
  report(EarWants{2, 150});
  // Recorded, but the strip keeps its length because a drag is under way.
  report(EarSettled{2});
  EXPECT_TRUE(rig.events("agent:ear-fit").empty());
  EXPECT_EQ(state().pending_fit, (PendingFit{2, 150}));
  EXPECT_EQ(state().fitted_length, kStripLength);

  state().drag = DragPhase::Idle;
  {
    std::lock_guard lock(state().mutex);
    run_pending_fit(rig.app, state(), *ear);
  }
  EXPECT_EQ(state().granted, (GrantedFit{2, 150, EarSide::Right}));
  EXPECT_FALSE(state().pending_fit);
}

TEST_F(EarFit, NoGrantWhileTheEarsSideCannotBeTold) {
  // Without monitors there is no work area, so ear_geometry returns nothing and the grant is left
  // out.
  rig.shell.set_monitors({});
  report(EarWants{1, 100});
  EXPECT_TRUE(rig.events("agent:ear-fit").empty());
  EXPECT_FALSE(state().granted.side);
}

TEST_F(EarFit, AnEarOnTheLeftHalfIsAnchoredLeft) {
  // The whole strip still counts as visible, and its centre at 245 lies left of the screen's
  // middle at 960.
  ear->update([](auto& s) { s.frame = {100, 300, 290, 60}; });
  report(EarWants{1, 100});
  EXPECT_EQ(rig.events("agent:ear-fit"),
            (Strings{R"(agent-ear {"seq":1,"width":100.0,"anchor":"left"})"}));
}

TEST_F(EarFit, AnEarMovedToTheOtherSideIsReGrantedThere) {
  report(EarWants{1, 100});
  // Shrinks the visible part to 124, so the strip's centre and the pill's centre are no longer the
  // same.
  report(EarSettled{1});
  // Moved to the left half behind the ear's back (a display change, say).
  ear->update([](auto& s) { s.frame = {10, 300, 290, 60}; });
  std::optional<EarPlacement> placement;
  {
    std::lock_guard lock(state().mutex);
    placement = ear_geometry(rig.app, state(), *ear);
  }
  ASSERT_TRUE(placement);
  // Its visible part was the strip's right end; it stays put, now anchored left.
  EXPECT_EQ(*placement, (EarPlacement{EarSide::Left, {176, 300, 124, 60}}));
  EXPECT_EQ(frame(), (shell::Frame{176, 300, 290, 60}));
  EXPECT_EQ(rig.events("agent:ear-fit").back(),
            R"(agent-ear {"seq":1,"width":100.0,"anchor":"left"})");
}

TEST_F(EarFit, TheSideChangeWaitsForThePageToAnchor) {
  report(EarWants{1, 100});
  report(EarSettled{1});
  // Set by hand in place of the code that tells the page about a new side.
  state().pending_side = PendingSide{rig.time.now(), EarSide::Left};
  report(EarWants{2, 60});
  EXPECT_EQ(state().pending_fit, (PendingFit{2, 60}));
  report(EarAnchoring{EarSide::Right}); // not the side it was told
  EXPECT_TRUE(state().pending_side);

  // The pill showed from 1614 + 290 - 124 = 1780, which becomes the strip's left end.
  report(EarAnchoring{EarSide::Left});
  EXPECT_FALSE(state().pending_side);
  EXPECT_EQ(state().applied_side, EarSide::Left);
  // The visible part stays where it was; the strip now extends to its right.
  EXPECT_EQ(frame(), (shell::Frame{1780, 1004, 290, 60}));
  // The waiting request is granted on the new side.
  EXPECT_EQ(state().granted, (GrantedFit{2, 60, EarSide::Left}));
}

TEST_F(EarFit, LayoutsUnderHalfAUnitAreSkipped) {
  {
    std::lock_guard lock(state().mutex);
    // Off by 0.3 and 0.2, both under the half unit that counts as a move.
    set_ear_rect(state(), *ear, EarSide::Right, {1614.3, 1004.2, 290, 60});
  }
  const auto calls = ear->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_position"), 0);
  {
    std::lock_guard lock(state().mutex);
    // The right end is 1624, so the 290 strip has to start at 1334.
    set_ear_rect(state(), *ear, EarSide::Right, {1500, 900, 124, 60});
  }
  EXPECT_EQ(frame(), (shell::Frame{1334, 900, 290, 60}));
  EXPECT_EQ(state().applied_rect, (Rect{1334, 900, 290, 60}));
}

class ReplaceEar : public EarFit {
protected:
  void replace() {
    std::lock_guard lock(state().mutex);
    replace_ear(rig.app, state(), *ear);
  }
  // B lies to the right of A, and its work area is 40 shorter than its frame.
  void two_displays() {
    rig.shell.set_monitors({{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0},
                            {"B", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.0}});
  }
};

TEST_F(ReplaceEar, TheNewestPlaceOfAPresentDisplayWins) {
  two_displays();
  // The last entry is the newest, but its display is absent, so A's is used: its right end 1500
  // less the 290 still visible gives 1210.
  state().places = {{"B 1920,0 1920x1080", EarSide::Left, 2000, 100},
                    {"A 0,0 1920x1080", EarSide::Right, 1500, 200},
                    {"gone 0,0 800x600", EarSide::Left, 5, 5}};
  state().version = 1;
  replace();
  EXPECT_EQ(state().applied_side, EarSide::Right);
  EXPECT_EQ(frame(), (shell::Frame{1210, 200, 290, 60}));
}

TEST_F(ReplaceEar, AnOlderPlaceOnAConnectedDisplayStandsInForADisconnectedOne) {
  two_displays();
  // B's saved y of 1030 would put the bottom at 1090; the work area allows a top of 1040 - 60 =
  // 980 at the lowest.
  state().places = {{"B 1920,0 1920x1080", EarSide::Left, 2000, 1030},
                    {"gone 0,0 800x600", EarSide::Right, 500, 5}};
  replace();
  EXPECT_EQ(state().applied_side, EarSide::Left);
  // Kept inside B's work area (1040 high).
  EXPECT_EQ(frame(), (shell::Frame{2000, 980, 290, 60}));
}

TEST_F(ReplaceEar, WithoutAPlaceTheEarIsOnlyPushedBackInside) {
  // Sticks out at the right and the bottom, so it is pushed back to 1920 - 290 = 1630 and 1080 -
  // 60 = 1020.
  ear->update([](auto& s) { s.frame = {1800, 1060, 290, 60}; });
  replace();
  EXPECT_EQ(frame(), (shell::Frame{1630, 1020, 290, 60}));
  EXPECT_EQ(state().applied_side, EarSide::Right);
}

TEST_F(ReplaceEar, ADragInProgressKeepsTheSavedPlacesAside) {
  // The key matches the rig's display, so without the drag the ear would go to the top-left
  // corner.
  state().places = {{"fake-0 0,0 1920x1080", EarSide::Left, 0, 0}};
  state().drag = DragPhase::Moving;
  replace();
  EXPECT_EQ(frame(), (shell::Frame{1614, 1004, 290, 60}));
}

} // namespace
} // namespace vorma::app::agent_window
