/*
 * Checks the hold for a meeting about to start at three depths: the countdown cell alone, the
 * filters over settings and meetings, and planning and releasing through an application handle on
 * a fake shell. Time is passed in as seconds, so nothing waits. The fixture registers a worker
 * that records its calls, which makes their number and order visible.
 */
#include "app/agent_window/upcoming_hold.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/presence_worker.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using meetings::Meeting;

// Whole seconds of this size are exact in a double, so sums such as kNow + 400 and their
// differences carry no rounding.
constexpr double kNow = 1'700'000'000.0;

PendingMeeting candidate(std::string id, double start) { return {std::move(id), "Sync", start}; }

std::optional<std::string> pending_id(const CountdownCell& cell) {
  const auto state = cell.state();
  return state.pending ? std::optional(state.pending->id) : std::nullopt;
}

// One meeting walked through the hold span by the planning step.
TEST(UpcomingHoldPlan, AMeetingIsHeldFromFiveMinutesBeforeToTwoMinutesAfterItsStart) {
  struct Step {
    double ahead;
    WindowPhase phase;
    std::optional<std::chrono::nanoseconds> next;
  };
  // At 300 seconds ahead the next look is due in 60, when 240 are left and the count drops to 4;
  // at 150 it is due in 30, at 120 left. From the start on, the wait runs to the end of the
  // two-minute tail: 120 at the start, 1 at -119. Both edges are exact: 300 already holds and -120
  // already releases.
  const Step steps[] = {
      {400, WindowPhase::Unchanged, std::nullopt}, // too far ahead: nothing held
      {300, WindowPhase::Entered, 60s},            // held; next when the count drops to 4
      {150, WindowPhase::Unchanged, 30s},
      {0, WindowPhase::Unchanged, 120s}, // started: held until the tail ends
      {-119, WindowPhase::Unchanged, 1s},
      {-120, WindowPhase::Left, std::nullopt}, // released
      {-200, WindowPhase::Unchanged, std::nullopt},
  };
  CountdownCell cell;
  const double start = kNow + 400;
  // All rows go through the same cell, so their order matters: Left at -120 needs the Entered at
  // 300 before it.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ahead);
    // The start stays fixed and the clock moves: 300 ahead means planning at kNow + 100.
    const double at = start - s.ahead;
    const CountdownTick tick = cell.plan({"m-1"}, {candidate("m-1", start)}, at);
    EXPECT_EQ(tick.phase, s.phase);
    EXPECT_EQ(tick.next, s.next);
  }
}

TEST(UpcomingHoldPlan, TheEarliestCandidateIsChosenAndAHeldOneStays) {
  CountdownCell cell;
  const std::vector<std::string> ids{"a", "b", "c"};
  // Same start: the smaller id; the one further off is not chosen.
  (void)cell.plan(
      ids, {candidate("b", kNow + 200), candidate("a", kNow + 200), candidate("c", kNow + 250)},
      kNow);
  EXPECT_EQ(pending_id(cell), "a");

  // An earlier meeting appearing later does not take the hold over...
  (void)cell.plan(ids, {candidate("a", kNow + 200), candidate("c", kNow + 100)}, kNow);
  EXPECT_EQ(pending_id(cell), "a");
  // ...until the held one has started.
  (void)cell.plan(ids, {candidate("a", kNow + 200), candidate("c", kNow + 300)}, kNow + 210);
  // At kNow + 210 the meeting "a" is 10 seconds past its start and still inside its tail, yet "c",
  // 90 seconds ahead, takes over.
  EXPECT_EQ(pending_id(cell), "c");

  // A held meeting that stops being a candidate is let go at once.
  const auto tick = cell.plan(ids, {}, kNow + 210);
  // The ids still list "c", so being scheduled is not enough to keep the hold; it has to be among
  // the candidates.
  EXPECT_EQ(pending_id(cell), std::nullopt);
  EXPECT_EQ(tick.phase, WindowPhase::Left);
}

TEST(UpcomingHoldPlan, AMeetingSentAwayIsSkippedForTheNextOne) {
  CountdownCell cell;
  const std::vector<std::string> ids{"a", "b"};
  const std::vector<PendingMeeting> both{candidate("a", kNow + 60), candidate("b", kNow + 120)};
  (void)cell.plan(ids, both, kNow);
  (void)cell.dismiss(kNow);
  // "a" is still a candidate and still the earlier one, so only its dismissal can bring "b"
  // forward.
  const auto tick = cell.plan(ids, both, kNow + 1);
  EXPECT_EQ(pending_id(cell), "b");
  // The dismissal had already ended the hold, so taking "b" is a new entry and not Unchanged.
  EXPECT_EQ(tick.phase, WindowPhase::Entered);

  // Moved to another start, the dismissed meeting is another reminder.
  (void)cell.dismiss(kNow + 1);
  (void)cell.plan(ids, {candidate("a", kNow + 90)}, kNow + 2);
  // The start moved from kNow + 60 to kNow + 90. A dismissal belongs to the id together with its
  // start, not to the id alone.
  EXPECT_EQ(pending_id(cell), "a");
}

// Settings under which a hold is allowed; the refusal cases take a new copy and spoil one thing in
// it.
settings::Settings settings_with_assistant() {
  settings::Settings s;
  s.agent_window_enabled = true;
  s.agent_window_before_meetings = true;
  // The identity is optional and emplace creates it. Without one, neither workspace resolves to an
  // assistant.
  s.agents.identity.emplace().name = "Ada";
  for (const char* id : {"w-1", "w-2"}) {
    settings::AgentWorkspace workspace;
    workspace.id = id;
    workspace.dir = std::string("/work/") + id;
    s.agents.workspaces.push_back(std::move(workspace));
  }
  s.agents.active_id = "w-1";
  return s;
}

Meeting pinned(std::string id, double start, std::optional<std::string> workspace) {
  Meeting m;
  m.id = std::move(id);
  m.title = "Planning";
  m.started_at = start;
  m.agent_workspace_id = std::move(workspace);
  return m;
}

TEST(UpcomingHoldCandidates, OnlyMeetingsPinnedToAWorkspaceWithAnAssistant) {
  const std::vector<Meeting> rows{pinned("unpinned", 1, std::nullopt), pinned("none", 2, "none"),
                                  pinned("unknown", 3, "w-9"), pinned("two", 4, "w-2"),
                                  pinned("one", 5, "w-1")};
  auto s = settings_with_assistant();
  // "two" qualifies although "w-1" is the active workspace, because a pin is resolved by itself.
  // The result keeps the order of the rows, and the starts from 1 to 5 play no part in this
  // filter.
  EXPECT_EQ(agent_for_upcoming_meetings(rows, s.agents),
            (std::vector<PendingMeeting>{{"two", "Planning", 4}, {"one", "Planning", 5}}));
  s.agents.identity.reset();
  EXPECT_TRUE(agent_for_upcoming_meetings(rows, s.agents).empty());
}

TEST(UpcomingHoldCandidates, TheHoldNeedsItsSwitchesAnIdleSessionAndAnActiveAssistant) {
  EXPECT_TRUE(upcoming_hold_allowed(settings_with_assistant(), false));
  EXPECT_FALSE(upcoming_hold_allowed(settings_with_assistant(), true));
  auto s = settings_with_assistant();
  s.agent_window_before_meetings = false;
  EXPECT_FALSE(upcoming_hold_allowed(s, false));
  s = settings_with_assistant();
  s.agent_window_enabled = false;
  EXPECT_FALSE(upcoming_hold_allowed(s, false));
  s = settings_with_assistant();
  s.agents.active_id.reset();
  EXPECT_FALSE(upcoming_hold_allowed(s, false));
  s = settings_with_assistant();
  // An active id that matches no listed workspace counts the same as having no active assistant.
  s.agents.active_id = "gone";
  EXPECT_FALSE(upcoming_hold_allowed(s, false));
}

class RecordingPresenceWorker final : public PresenceWorker {
public:
  void hold_for_upcoming(bool held) override { told.push_back(held); }
  std::vector<bool> told;
};

// The planning step over a running application's assistant and session.
class UpcomingHoldOnTheApp : public ::testing::Test {
protected:
  UpcomingHoldOnTheApp() {
    state->session = std::make_shared<session::SessionRegistry>();
    state->assistant = AssistantHost::create(nullptr, {true, true});
    app.register_state(state);
    // Registered under the interface, the type presence_worker asks for; otherwise its lookup
    // would not find this worker.
    app.manage<PresenceWorker>(worker);
  }
  // Runs before the members are destroyed, so the runtime shuts down while the shell, the handle
  // and the state still exist.
  ~UpcomingHoldOnTheApp() override { runtime.shutdown(); }

  // One pass as the scheduler makes it: plan, then pass the phase on. The same rows serve as the
  // upcoming and the visible meetings.
  WindowPhase plan_and_hold(double at) {
    const auto outcome = plan_upcoming_hold(app, settings, rows, rows, at);
    hold_ear_for_upcoming(outcome.phase, app);
    return outcome.phase;
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // Built from the shell and the runtime, so it has to be declared after both.
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingPresenceWorker> worker = std::make_shared<RecordingPresenceWorker>();
  settings::Settings settings = settings_with_assistant();
  // 240 seconds ahead lies inside the five-minute span, so the first plan at kNow takes the hold.
  std::vector<Meeting> rows{pinned("m-1", kNow + 240, "w-2")};
};

TEST_F(UpcomingHoldOnTheApp, TheEarIsToldWhenTheHoldStartsAndEnds) {
  EXPECT_EQ(plan_and_hold(kNow), WindowPhase::Entered);
  EXPECT_EQ(plan_and_hold(kNow + 10), WindowPhase::Unchanged);

  // A recording starting ends the hold.
  state->session->lock_session()->busy = 1;
  EXPECT_EQ(plan_and_hold(kNow + 20), WindowPhase::Left);
  // Three passes but two calls: the Unchanged pass in the middle does not reach the worker.
  EXPECT_EQ(worker->told, (std::vector<bool>{true, false}));
}

TEST_F(UpcomingHoldOnTheApp, ReleasingSendsTheHeldMeetingAwayForGood) {
  (void)plan_and_hold(kNow);
  hold_ear_for_upcoming(release_upcoming_hold(app).phase, app);
  // The meeting is still 230 seconds ahead and still qualifies, so only the remembered release
  // keeps it from being held again.
  EXPECT_EQ(plan_and_hold(kNow + 10), WindowPhase::Unchanged);
  EXPECT_EQ(worker->told, (std::vector<bool>{true, false}));
}

TEST_F(UpcomingHoldOnTheApp, WithTheAssistantOffNothingIsHeld) {
  // The settings still allow a hold here; it is the assistant's own switch that prevents it.
  state->assistant->set_enabled(app, false);
  EXPECT_EQ(plan_and_hold(kNow), WindowPhase::Unchanged);
  EXPECT_TRUE(worker->told.empty());
}

} // namespace
} // namespace vorma::app::agent_window
