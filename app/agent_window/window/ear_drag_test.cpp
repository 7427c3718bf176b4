/*
 * Checks how a drag of the ear is followed, settled, anchored to a side and remembered, using a
 * fake window and a clock the tests move. Most tests call ear_drag_tick by hand through tick(), so
 * each look happens at a chosen time; the others run the watcher's body with run_threads. Times
 * are measured from the last look that saw the window move.
 */
#include "app/agent_window/window/ear_drag.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/agent_window/window/ear_layout.h"
#include "app/agent_window/window/testing/window_rig.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using testing::Strings;
using testing::WindowRig;

class EarDrag : public ::testing::Test {
protected:
  void SetUp() override { state().places_path = dir.path() / "assistant-ear.json"; }

  EarState& state() { return *rig.parts->ear; }
  void report(const floating_window::EarReport& r) {
    // apply_ear_report expects the caller to hold the state's mutex, whereas ear_drag_tick takes
    // it itself, so tick() must not lock.
    std::lock_guard lock(state().mutex);
    apply_ear_report(rig.app, state(), *ear, r);
  }
  // The page has measured a 100-unit pill and settled on it.
  void fitted() {
    report(floating_window::EarWants{1, 100});
    report(floating_window::EarSettled{1});
  }
  void move_to(int x, int y) {
    ear->update([=](auto& s) {
      s.frame.x = x;
      s.frame.y = y;
    });
  }
  DragTickReply tick() {
    auto reply = ear_drag_tick(rig.app, state());
    EXPECT_TRUE(reply);
    return reply.value_or(DragTickReply{});
  }
  // Starts a drag and moves the ear to (x, y) at once.
  void drag_to(int x, int y) {
    // The rig holds the watcher thread back, so the tick below is the first look; it records the
    // new position and starts the 120 ms count.
    ear_drag_watch(rig.app, rig.parts->ear);
    move_to(x, y);
    EXPECT_TRUE(tick().keep_watching);
  }
  shell::Frame frame() const { return ear->state().frame; }

  vorma::testing::TempFolder dir{"vorma-ear-drag"};
  WindowRig rig;
  // Initialised from rig, so it must stay declared after it.
  std::shared_ptr<shell::testing::FakeWindow> ear = rig.add_ear({1614, 1004, 290, 60});
};

TEST_F(EarDrag, EndsOnly120msAfterTheLastMoveThenSavesThePlace) {
  ear_drag_watch(rig.app, rig.parts->ear);
  ASSERT_EQ(rig.threads.size(), 1u);
  EXPECT_EQ(rig.threads[0].name, "agent-ear-drag");
  EXPECT_TRUE(state().watcher_running);

  int waits = 0;
  // Runs inside each 20 ms sleep, so the window has moved before the next look.
  rig.time.during_wait = [&] {
    if (++waits <= 3) move_to(1500 + 10 * waits, 500); // still moving for the first three
  };
  rig.run_threads();

  // Moves until 60 ms; the drag ends at the first look 120 ms after: at 180 ms.
  EXPECT_EQ(rig.time.waits(), std::vector<std::chrono::milliseconds>(9, 20ms));
  EXPECT_EQ(state().drag, DragPhase::Idle);
  EXPECT_FALSE(state().watcher_running);
  EXPECT_FALSE(state().places_dirty);
  // The last move puts the window at 1500 + 30 = 1530. A right anchor stores the right edge, 1530
  // + 290 = 1820.
  EXPECT_EQ(vorma::testing::read_file(*state().places_path),
            R"({"version":1,"places":[{"display":"fake-0 0,0 1920x1080","anchor":"right",)"
            R"("end":1820.0,"y":500.0}]})");
}

TEST_F(EarDrag, AReleaseWithin120msOfTheLastMoveWaits) {
  drag_to(1400, 400);
  rig.time.advance(119ms);
  EXPECT_TRUE(tick().keep_watching);
  // This look comes at exactly 120 ms, which is enough: the drag goes on only while the time is
  // below the limit.
  rig.time.advance(1ms);
  const DragTickReply last = tick();
  EXPECT_FALSE(last.keep_watching);
  ASSERT_TRUE(last.save);
  EXPECT_EQ(last.save->places.places,
            (std::vector<Place>{{"fake-0 0,0 1920x1080", EarSide::Right, 1690, 400}}));
}

TEST_F(EarDrag, AHeldButtonKeepsTheDragGoing) {
  rig.shell.set_primary_button_down(true);
  drag_to(1400, 400);
  rig.time.advance(5s);
  EXPECT_TRUE(tick().keep_watching);
  // The window has been still for 5 s, so the first look after the release ends the drag without a
  // further wait.
  rig.shell.set_primary_button_down(false);
  EXPECT_FALSE(tick().keep_watching);
}

TEST_F(EarDrag, AButtonTheShellCannotReadCountsAsUp) {
  rig.shell.set_primary_button_down(fail("no pointer"));
  drag_to(1400, 400);
  rig.time.advance(120ms);
  EXPECT_FALSE(tick().keep_watching);
}

TEST_F(EarDrag, ASideChangeIsToldToThePageFirstAndTheStripFollowsIn400ms) {
  fitted();
  drag_to(10, 500);
  rig.time.advance(120ms);
  EXPECT_TRUE(tick().keep_watching); // the side change is pending
  EXPECT_EQ(rig.events("agent:ear-fit").back(),
            R"(agent-ear {"seq":1,"width":100.0,"anchor":"left"})");
  // The strip is still anchored right, so its 124 visible units run from 10 + 290 - 124 = 176 to
  // 300. Their centre, 238, is left of 960, hence the new side. The place is remembered at once
  // with the left edge 176, before the strip moves there.
  EXPECT_EQ(frame(), (shell::Frame{10, 500, 290, 60}));
  EXPECT_EQ(state().places.back(), (Place{"fake-0 0,0 1920x1080", EarSide::Left, 176, 500}));

  // The page never answers: the strip moves to the new side 400 ms later.
  rig.time.advance(399ms);
  EXPECT_TRUE(tick().keep_watching);
  rig.time.advance(1ms);
  EXPECT_FALSE(tick().keep_watching);
  EXPECT_EQ(frame(), (shell::Frame{176, 500, 290, 60}));
  EXPECT_EQ(state().applied_side, EarSide::Left);
  EXPECT_EQ(state().granted.side, EarSide::Left);
}

TEST_F(EarDrag, ThePagesAnchoringEndsTheSideChangeAtOnce) {
  fitted();
  drag_to(10, 500);
  rig.time.advance(120ms);
  tick();
  report(floating_window::EarAnchoring{EarSide::Left});
  EXPECT_EQ(frame(), (shell::Frame{176, 500, 290, 60}));
  // With the side change applied and the drag idle, nothing is left to watch.
  EXPECT_FALSE(tick().keep_watching);
}

TEST_F(EarDrag, AVisiblePartCentredOnTheWorkAreaAnchorsRight) {
  move_to(100, 300);
  fitted(); // anchored left, the visible part 124 wide at the strip's left end
  ASSERT_EQ(state().applied_side, EarSide::Left);
  // The centre is 898 + 62 = 960, exactly half of 1920, and the tie goes to the right.
  drag_to(898, 300); // its centre at 960
  rig.time.advance(120ms);
  tick();
  EXPECT_EQ(rig.events("agent:ear-fit").back(),
            R"(agent-ear {"seq":1,"width":100.0,"anchor":"right"})");
}

TEST_F(EarDrag, APartlyOffScreenDropComesBackInsideBeforeItIsRemembered) {
  fitted();
  drag_to(1800, 1050);
  rig.time.advance(120ms);
  EXPECT_FALSE(tick().keep_watching);
  // The visible part was dropped at 1966 to 2090, y 1050. Clamping moves it to 1796 to 1920, y
  // 1020, so the strip starts at 1920 - 290 = 1630.
  EXPECT_EQ(frame(), (shell::Frame{1630, 1020, 290, 60}));
  EXPECT_EQ(state().places,
            (std::vector<Place>{{"fake-0 0,0 1920x1080", EarSide::Right, 1920, 1020}}));
}

TEST_F(EarDrag, ARequestDuringTheDragIsGrantedWhenItEnds) {
  fitted();
  drag_to(1400, 400);
  report(floating_window::EarWants{2, 150});
  // The one event is from fitted(); the new request waits while the drag lasts.
  EXPECT_EQ(rig.events("agent:ear-fit").size(), 1u);
  rig.time.advance(120ms);
  tick();
  EXPECT_EQ(rig.events("agent:ear-fit").back(),
            R"(agent-ear {"seq":2,"width":150.0,"anchor":"right"})");
}

TEST_F(EarDrag, TwoDragsInARowStartOneWatcher) {
  ear_drag_watch(rig.app, rig.parts->ear);
  ear_drag_watch(rig.app, rig.parts->ear);
  EXPECT_EQ(rig.threads.size(), 1u);
  rig.run_threads();
  EXPECT_FALSE(state().watcher_running);
  ear_drag_watch(rig.app, rig.parts->ear);
  // run_threads empties the list, so this one is a new watcher, possible because the first cleared
  // watcher_running.
  EXPECT_EQ(rig.threads.size(), 1u);
}

TEST_F(EarDrag, TheEarGoingAwayEndsTheWatcher) {
  ear_drag_watch(rig.app, rig.parts->ear);
  rig.shell.remove_window(kEarLabel);
  rig.run_threads();
  // The first look finds no window and drops its promise unanswered; the watcher takes the broken
  // promise as its end.
  EXPECT_EQ(rig.time.waits().size(), 1u);
  EXPECT_FALSE(state().watcher_running);
}

TEST_F(EarDrag, AWatcherThatCannotStartLetsTheWaitingRequestThrough) {
  fitted();
  state().pending_fit = PendingFit{2, 150};
  state().latest_seq = 2;
  state().timing.start_thread = [](std::string, std::function<void()>) -> Status {
    return fail("no threads left");
  };
  vorma::testing::LogCapture logs;
  // The drag must return to idle here, since no watcher will end it, and the waiting request is
  // then granted.
  ear_drag_watch(rig.app, rig.parts->ear);
  EXPECT_TRUE(logs.contains("Failed to watch the assistant's ear being dragged: no threads left"));
  EXPECT_EQ(state().drag, DragPhase::Idle);
  EXPECT_FALSE(state().watcher_running);
  EXPECT_EQ(state().granted.seq, 2u);
}

} // namespace
} // namespace vorma::app::agent_window
