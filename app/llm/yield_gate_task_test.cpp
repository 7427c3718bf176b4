/*
 * Checks the yield gate from its pure decision up to its thread. A table runs the decision against
 * a fixed time; the fixture tests then set up meeting rows, a session registry and the summary
 * slot, call the gate's functions directly and read back the held list, the queue, the running
 * record, the emitted events and the log. Time is passed in as a number, so a pass at a later
 * moment needs no sleeping. Only the last test starts the loop's thread, and it replaces the wait
 * so that the loop stays blocked until it is woken.
 */
#include "app/llm/yield_gate_task.h"

#include <future>
#include <mutex>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/llm/llm_server.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/held_launcher.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using Kind = GateVerdict::Kind;

// Whole seconds of this size are exact in a double, and so are sums such as kNow + 90, so verdicts
// can be compared with ==.
constexpr double kNow = 1'700'000'000.0;

// The comparison covers after_call too: a verdict with the right end but the wrong source of the
// hold does not match.
GateVerdict hold(double until, bool after_call = false) {
  return {.kind = Kind::HoldUntil, .after_call = after_call, .hold_until = until};
}

TEST(DecideYieldGate, HoldsForCapturesRecentEndsAndNearbyStarts) {
  struct Case {
    const char* what;
    bool live;
    std::optional<double> call_ended;
    std::vector<UpcomingStart> upcoming;
    GateVerdict verdict;
    std::optional<WaitReason> reason;
  };
  // A hold ends 10 s after a recording's end or 120 s after a start. With an end 5 s ago and a
  // start 30 s ago these are kNow + 5 and kNow + 90, and the later one wins; a start 115 s ago
  // gives kNow + 5 twice, the tie. The near edge is inclusive, so a start exactly 60 s ahead
  // holds, while the far edges are not: exactly 10 s after an end or 120 s after a start the gate
  // is open.
  const Case cases[] = {
      {"nothing", false, {}, {}, {}, {}},
      {"a capture, whatever the calendar says", true, kNow - 5, {{kNow - 30}}, {.kind = Kind::OnCall},
       WaitReason::OnCall},
      {"ended 5 s ago", false, kNow - 5, {}, hold(kNow + 5, true), WaitReason::AfterCall},
      {"ended 10 s ago", false, kNow - 10, {}, {}, {}},
      {"ended 5 s ago, a meeting started 30 s ago", false, kNow - 5, {{kNow - 30}},
       hold(kNow + 90), WaitReason::MeetingSoon},
      {"ended 5 s ago, a meeting ending its hold sooner", false, kNow - 5, {{kNow - 118}},
       hold(kNow + 5, true), WaitReason::AfterCall},
      {"a tie goes to the meeting", false, kNow - 5, {{kNow - 115}}, hold(kNow + 5),
       WaitReason::MeetingSoon},
      {"61 s ahead", false, {}, {{kNow + 61}}, {}, {}},
      {"60 s ahead", false, {}, {{kNow + 60}}, hold(kNow + 180), WaitReason::MeetingSoon},
      {"started 119 s ago", false, {}, {{kNow - 119}}, hold(kNow + 1), WaitReason::MeetingSoon},
      {"started 120 s ago", false, {}, {{kNow - 120}}, {}, {}},
      {"skips auto-recording", false, kNow - 30, {{kNow - 30, true}}, {}, {}},
      {"the latest end of several", false, {}, {{kNow - 30}, {kNow + 50}, {kNow + 10}},
       hold(kNow + 170), WaitReason::MeetingSoon},
  };
  // The reason is derived from the computed verdict, not from the expected one, so each row
  // exercises both functions in sequence.
  for (const Case& c : cases) {
    const GateVerdict verdict = decide_yield_gate(c.live, c.call_ended, c.upcoming, kNow);
    EXPECT_EQ(verdict, c.verdict) << c.what;
    EXPECT_EQ(wait_reason_of(verdict), c.reason) << c.what;
  }
}

// Supplies what the gate consults: a session registry for captures, settings for calendar
// visibility, meeting rows for upcoming starts and the summary slot. Helpers that touch the slot
// lock it for their own duration and hand back copies.
class YieldGate : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    use_settings(settings::default_settings());
    // Registered under the launcher interface, so a summary that the gate starts shows up in
    // launcher_->tasks, where tests count it.
    app_.manage<SummaryRunLauncher>(launcher_);
  }
  void TearDown() override {
    runtime_.shutdown();
    LibraryCommandTest::TearDown();
  }

  // Swaps in a new store instead of editing the old one; the change is seen by code that looks the
  // store up through state_ on each call.
  void use_settings(const settings::Settings& s) {
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", s);
  }

  SummarizationState& gate() { return *state_->summary_queue; }

  // A scheduled meeting starting at `start`.
  void schedule(std::string_view id, double start, bool skip_auto_record = false,
                std::string_view source = "manual") {
    // The values are pasted into the statement as text, so ids and sources must be plain words
    // without quotes.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, skipAutoRecord) "
                     "VALUES ('{}', {}, 'scheduled', '{}', {})",
                     id, start, source, skip_auto_record ? 1 : 0));
  }
  // A meeting in `state` whose post-meeting work waits since `queued_at`.
  void waiting(std::string_view id, double queued_at, std::string_view state = "ended") {
    // The meeting row supplies the state and the waiting row the order. startedAt is 1, far
    // outside the window around kNow, so these meetings never hold the gate themselves.
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{0}', 1, '{1}');"
                     "INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('{0}', {2})",
                     id, state, queued_at));
  }

  // A recording of `meeting` goes live; the handle ends it.
  std::uint64_t record(const std::string& meeting) {
    session::GoLive go;
    go.meeting_id = meeting;
    go.live_mark = go.now = kNow;
    // The temporary guard lasts until the end of the full expression, so go_live runs entirely
    // under the session lock. The returned generation is what stop_recording needs to end this
    // very recording.
    return session::go_live(*state_->session->lock_session(), std::move(go));
  }
  void stop_recording(std::uint64_t generation) {
    // A fatal failure leaves only this helper; the calling test carries on, already marked as
    // failed.
    ASSERT_TRUE(session::end_live_session(*state_->session, generation));
  }

  // Puts a record straight into the slot without the launcher, so launcher_->tasks counts only
  // runs started by the code under test. The token is read under the same lock that stored the
  // record and therefore belongs to it; a later call replaces the record.
  std::uint64_t run(std::string_view meeting, SummaryTrigger trigger = SummaryTrigger::Automatic,
                    bool chapter_run = false) {
    auto slot = gate().lock_slot();
    slot->running = gate().new_run_record(meeting, chapter_run, trigger);
    return slot->running->run_token;
  }
  // Replaces the held list, it does not append. The order matters, since a release works from the
  // front.
  void hold_meetings(std::deque<std::string> ids) {
    auto slot = gate().lock_slot();
    slot->held = std::move(ids);
  }
  std::vector<std::string> held_ids() {
    auto slot = gate().lock_slot();
    return {slot->held.begin(), slot->held.end()};
  }
  std::vector<std::string> queue_ids() {
    auto slot = gate().lock_slot();
    std::vector<std::string> ids;
    for (const auto& item : slot->queue) ids.push_back(item.meeting_id);
    return ids;
  }
  // Returns a snapshot: after a yield or a release it has to be called again to see the new
  // record.
  std::optional<SummaryRunRecord> running() {
    auto slot = gate().lock_slot();
    return slot->running;
  }

  // Each "llm:summary-queued" since the last `forget_events` as "meeting reason".
  std::vector<std::string> queued_events() {
    // The shell's list only grows here, so older events are skipped by index; forget_events moves
    // that index and clears nothing.
    const auto emitted = shell_.emitted();
    std::vector<std::string> out;
    for (std::size_t i = events_seen_; i < emitted.size(); ++i)
      if (emitted[i].event == "llm:summary-queued")
        out.push_back(emitted[i].payload.at("meetingId").get<std::string>() + " " +
                      emitted[i].payload.at("reason").get<std::string>());
    return out;
  }
  void forget_events() { events_seen_ = shell_.emitted().size(); }

  // Passes within a test share loop_, so a hold seen by one pass is known to the next. A test that
  // needs a hold to end must run a held pass first.
  std::optional<GateWait> pass(double now = kNow) {
    return run_gate_pass(app_, gate(), loop_, now);
  }

  std::shared_ptr<testing::HeldLauncher> launcher_ = std::make_shared<testing::HeldLauncher>();
  GateLoopState loop_;
  std::size_t events_seen_ = 0;
  vorma::testing::LogCapture logs_;
};

TEST_F(YieldGate, ALiveCaptureIsOnCallWithoutReadingTheCalendar) {
  // Every read of the upcoming meetings now fails.
  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  const auto generation = record("rec");
  // Two holds compete, the live capture and an end 5 s ago. The capture must win, and the missing
  // log line shows that the calendar was not consulted.
  EXPECT_EQ(check_yield_gate(kNow - 5, app_, std::nullopt, kNow), GateVerdict{.kind = Kind::OnCall});
  EXPECT_FALSE(logs_.contains("upcoming read failed"));

  // The automatic flow's own meeting does not count; the read fails and
  // holds for none.
  EXPECT_EQ(check_yield_gate(std::nullopt, app_, "rec", kNow), GateVerdict{});
  // Seeing the message here also proves that the rename would have been noticed above, had a read
  // taken place.
  EXPECT_TRUE(logs_.contains("yield gate: upcoming read failed, holding for none: "));
  stop_recording(generation);
}

TEST_F(YieldGate, AStartingCaptureCountsAndAnImportDoesNot) {
  {
    session::StartRequest start;
    start.meeting_id = "rec";
    start.source = "manual";
    // The session is begun but go_live is not called, so this is a capture still starting up; it
    // has to hold the gate already.
    ASSERT_TRUE(session::begin_session_if_idle(*state_->session, start, {}));
  }
  EXPECT_EQ(check_yield_gate(std::nullopt, app_, std::nullopt, kNow).kind, Kind::OnCall);
  // A new session begins only when the registry is idle, so the starting one is cleared before the
  // import takes its place.
  session::reset_session(*state_->session);
  ASSERT_TRUE(session::begin_session_if_idle(*state_->session,
                                             session::StartRequest::for_import("imp"),
                                             session::StartProvenance::for_import()));
  EXPECT_EQ(check_yield_gate(std::nullopt, app_, std::nullopt, kNow).kind, Kind::Open);
}

TEST_F(YieldGate, TheCalendarReadHoldsForShownMeetingsOnly) {
  schedule("started-30-s-ago", kNow - 30);
  EXPECT_EQ(check_yield_gate(kNow - 5, app_, std::nullopt, kNow), hold(kNow + 90));

  // This row would hold the gate until kNow + 90 and hide whether the next ones do.
  exec("DELETE FROM meeting");
  schedule("in-61-s", kNow + 61);
  schedule("skips", kNow - 10, /*skip_auto_record=*/true);
  // A calendar event without a join link is hidden by default.
  schedule("calendar-no-link", kNow - 10, false, "calendar");
  // None of the three rows holds, each for its own reason: one start is a second too far ahead,
  // one meeting opts out, one is hidden by the settings.
  EXPECT_EQ(check_yield_gate(std::nullopt, app_, std::nullopt, kNow), GateVerdict{});

  settings::Settings shown = settings::default_settings();
  shown.calendar.visibility.hide_without_conferencing_link = false;
  use_settings(shown);
  // Only the setting has changed, so the hold must come from the calendar row: kNow - 10 + 120 =
  // kNow + 110.
  EXPECT_EQ(check_yield_gate(std::nullopt, app_, std::nullopt, kNow), hold(kNow + 110));
}

TEST_F(YieldGate, AYieldHoldsTheMeetingAndStartsTheNextRequest) {
  const auto token = run("m1");
  {
    // The block releases the slot before the yield, which has to change the slot itself.
    auto slot = gate().lock_slot();
    slot->queue = {{"m2", AutoRequest{}}};
  }
  // Plants an announced reason, so that the reset checked below is a real change and not just the
  // initial value.
  gate().exchange_announced_reason(static_cast<std::uint8_t>(WaitReason::OnCall));

  yield_summary_run(gate(), app_, "m1", token, WaitReason::MeetingSoon);
  EXPECT_THAT(held_ids(), ElementsAre("m1"));
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(running());
  EXPECT_EQ(running()->meeting_id, "m2");
  // The request waited in the queue as an automatic one, so its run carries Queued, which still
  // counts as automatic when the model has to yield.
  EXPECT_EQ(running()->trigger, SummaryTrigger::Queued);
  EXPECT_EQ(launcher_->tasks.size(), 1u);
  EXPECT_EQ(gate().announced_reason(), kNoWaitReason);
  EXPECT_THAT(queued_events(), ElementsAre("m1 meetingSoon"));
  EXPECT_TRUE(logs_.contains("Summary for m1 waits until no call is live or due (MeetingSoon)"));
  // Takes the pending wake-up, so the same check after the second yield needs a wake of its own.
  EXPECT_TRUE(gate().gate_wake().take());

  // A displaced run changes nothing, but the gate still looks again.
  yield_summary_run(gate(), app_, "m1", token, WaitReason::OnCall);
  // The old token belongs to the record that m2 replaced. Without the token check this late yield
  // would push m2 out of the slot or hold m1 twice.
  EXPECT_EQ(running()->meeting_id, "m2");
  EXPECT_THAT(held_ids(), ElementsAre("m1"));
  EXPECT_EQ(queued_events().size(), 1u);
  EXPECT_TRUE(gate().gate_wake().take());
}

TEST_F(YieldGate, TheLocalModelMarkNeedsTheRunsToken) {
  const auto token = run("m1");
  // token + 1 stands for a run that no longer owns the slot; its mark must not land on the record
  // that does.
  mark_local_model_run(gate(), token + 1);
  EXPECT_FALSE(running()->local_model_mark);
  mark_local_model_run(gate(), token);
  EXPECT_TRUE(running()->local_model_mark);
}

TEST_F(YieldGate, ReleasingStartsTheFirstQueuesTheRestAndDropsKnownMeetings) {
  // Each id meets a different fate: "a" finds the slot free and starts, "b" queues behind it, and
  // the other two leave the held list without a new entry because the queue or the deferred list
  // has them already. Only "b" is announced, and the log counts just "a" and "b".
  hold_meetings({"a", "queued", "deferred", "b"});
  {
    auto slot = gate().lock_slot();
    slot->queue = {{"queued", AutoRequest{}}};
    slot->deferred = {"deferred"};
  }
  release_held_meetings(gate(), app_);
  EXPECT_THAT(held_ids(), IsEmpty());
  ASSERT_TRUE(running());
  EXPECT_EQ(running()->meeting_id, "a");
  EXPECT_EQ(running()->trigger, SummaryTrigger::Queued);
  EXPECT_THAT(queue_ids(), ElementsAre("queued", "b"));
  EXPECT_THAT(queued_events(), ElementsAre("b summary"));
  EXPECT_EQ(launcher_->tasks.size(), 1u);
  EXPECT_TRUE(logs_.contains("Re-queueing waiting summaries: 1 now, 1 behind"));
}

TEST_F(YieldGate, ReleasingBehindARunDropsTheRunningMeetingOnly) {
  // The slot is taken, so nothing may start: the release can only append to the queue, and the
  // launcher stays empty.
  run("started", SummaryTrigger::Queued);
  hold_meetings({"started", "c", "d"});
  release_held_meetings(gate(), app_);
  EXPECT_EQ(running()->meeting_id, "started");
  EXPECT_THAT(queue_ids(), ElementsAre("c", "d"));
  EXPECT_THAT(queued_events(), ElementsAre("c summary", "d summary"));
  EXPECT_EQ(launcher_->tasks.size(), 0u);

  // A chapter run is no summary of its meeting: the meeting queues behind it.
  {
    auto slot = gate().lock_slot();
    // Removes c and d, so that the last check sees only what the second release adds.
    slot->queue.clear();
  }
  run("e", SummaryTrigger::Manual, /*chapter_run=*/true);
  hold_meetings({"e"});
  release_held_meetings(gate(), app_);
  EXPECT_THAT(queue_ids(), ElementsAre("e"));
}

TEST_F(YieldGate, ARefreshReleasesWhatIsHeldAndWakesTheGate) {
  // With nothing held there is nothing to release, yet the gate must be woken, since the change
  // itself may alter its verdict.
  refresh_queued_summary_plan(gate(), app_);
  EXPECT_FALSE(logs_.contains("Re-queueing waiting summaries"));
  EXPECT_TRUE(gate().gate_wake().take());

  hold_meetings({"a"});
  refresh_queued_summary_plan(gate(), app_);
  EXPECT_EQ(running()->meeting_id, "a");
  EXPECT_TRUE(gate().gate_wake().take());
}

TEST_F(YieldGate, TheLaunchRequeueTakesEndedWaitingMeetingsInOrder) {
  waiting("late", 5);
  waiting("early-b", 3);
  waiting("early-a", 3);
  waiting("still-recording", 1, "recording");
  waiting("deferred", 4);
  // Another meeting occupies the slot, so all re-queued ones land in the queue, where their order
  // can be read.
  run("other");
  {
    auto slot = gate().lock_slot();
    slot->deferred = {"deferred"};
  }
  requeue_waiting_at_launch(app_, gate());
  // Four ended meetings have a waiting row, the deferred one included; it is counted here but gets
  // no queue entry. The one still recording is left out.
  EXPECT_TRUE(logs_.contains("Re-queueing 4 meeting(s) left waiting at quit"));
  // The order follows queuedAt, and a tie comes out by id: early-a and early-b both have 3, and
  // early-a leads although it was inserted second.
  EXPECT_THAT(queue_ids(), ElementsAre("early-a", "early-b", "late"));
  EXPECT_THAT(held_ids(), IsEmpty());
  EXPECT_THAT(queued_events(), ElementsAre("early-a summary", "early-b summary", "late summary"));
  // Taken last, because the helpers above lock the slot themselves.
  auto slot = gate().lock_slot();
  EXPECT_THAT(slot->deferred, ElementsAre("deferred"));
}

TEST_F(YieldGate, UnreadableWaitingRowsRequeueNothing) {
  exec("ALTER TABLE meeting_post_waiting RENAME TO elsewhere");
  requeue_waiting_at_launch(app_, gate());
  EXPECT_TRUE(logs_.contains("Launch re-queue: waiting rows unreadable: "));
  // A failed read ends in a log line alone; the slot and the queue stay as they were.
  EXPECT_FALSE(running());
  EXPECT_THAT(queue_ids(), IsEmpty());
}

TEST_F(YieldGate, APassAnnouncesHeldMeetingsOncePerReasonAndAgainAfterAYield) {
  hold_meetings({"a", "b"});
  const auto generation = record("rec");
  EXPECT_EQ(pass(), GateWait{2000ms}); // re-checked while the capture is live
  EXPECT_THAT(queued_events(), ElementsAre("a onCall", "b onCall"));
  EXPECT_EQ(pass(), GateWait{2000ms});
  // The reason is still the same, so the second pass adds no event.
  EXPECT_EQ(queued_events().size(), 2u);

  // A yield makes the next pass announce every held meeting again.
  forget_events();
  const auto token = run("c");
  yield_summary_run(gate(), app_, "c", token, WaitReason::OnCall);
  // The yield emits an event for "c" itself; it is dropped here so that the next check sees the
  // pass's announcements alone.
  forget_events();
  pass();
  EXPECT_THAT(queued_events(), ElementsAre("a onCall", "b onCall", "c onCall"));

  // The recording ended 5 s ago: a new reason, and a wait of exactly the rest.
  forget_events();
  stop_recording(generation);
  // The hold runs to kNow - 5 + 10 = kNow + 5, which leaves 5000 ms for a pass at kNow. Going from
  // onCall to afterCall counts as a new reason, so all three meetings are announced again.
  gate().set_call_ended(kNow - 5);
  EXPECT_EQ(pass(), GateWait{5000ms});
  EXPECT_THAT(queued_events(), ElementsAre("a afterCall", "b afterCall", "c afterCall"));
  EXPECT_THAT(held_ids(), ElementsAre("a", "b", "c"));
  EXPECT_FALSE(running());
}

TEST_F(YieldGate, APassHoldsUntilAMeetingsHoldEnds) {
  hold_meetings({"a"});
  schedule("soon", kNow + 30);
  // The hold lasts until kNow + 30 + 120, so 150 s remain. No capture is live, so the pass waits
  // for the whole rest and not for the 2 s re-check.
  EXPECT_EQ(pass(), GateWait{150000ms});
  EXPECT_THAT(queued_events(), ElementsAre("a meetingSoon"));
  EXPECT_THAT(held_ids(), ElementsAre("a"));

  // The hold has ended: the held meeting starts, and an open gate waits for
  // nothing but a wake-up.
  EXPECT_EQ(pass(kNow + 150), GateWait{});
  EXPECT_THAT(held_ids(), IsEmpty());
  EXPECT_EQ(running()->meeting_id, "a");
}

TEST_F(YieldGate, AHeldMeetingQueuedMeanwhileGetsNoSecondEntry) {
  // Keeps the slot busy, so that a released meeting would have to go to the queue, where a
  // duplicate would show.
  run("other");
  hold_meetings({"a"});
  gate().set_call_ended(kNow - 5);
  pass();
  {
    auto slot = gate().lock_slot();
    slot->queue = {{"a", AutoRequest{}}};
  }
  // The hold ended at kNow + 5, so this pass releases; "a" leaves the held list and keeps the one
  // queue entry it has.
  pass(kNow + 10);
  EXPECT_THAT(held_ids(), IsEmpty());
  EXPECT_THAT(queue_ids(), ElementsAre("a"));
}

TEST_F(YieldGate, TheGateOpeningAfterAHoldWarmsTheModelOnce) {
  settings::Settings warm = settings::default_settings();
  warm.auto_summarize = true;
  warm.warm_policy.llm = settings::LlmWarmPolicy::PreWarm;
  use_settings(warm);
  state_->capabilities = {.total_ram_gb = 16, .cpu_cores = 8};
  // Nothing installed: each start gives up at once and says so.
  state_->local_model =
      std::make_shared<LlamaServer>(LlamaServerOptions{.models_root = dir_.path() / "models"});
  // Draining gives a start handed to the runtime its turn before the log is read. Otherwise the
  // negative checks could pass merely by looking too early.
  const auto started = [&] {
    app::testing::drain(runtime_);
    return logs_.contains("llama-server startup deferred");
  };

  EXPECT_EQ(pass(), GateWait{});
  EXPECT_FALSE(started()); // never held, nothing to warm again

  gate().set_call_ended(kNow - 5);
  pass();
  EXPECT_FALSE(started());
  // kNow - 5 + 10 is the first moment the gate is open again. The pass before it left was_held set
  // in loop_, and that is what triggers the warm-up.
  pass(kNow + 5);
  EXPECT_TRUE(started());

  // Cleared so that the next check speaks only of the third pass, which follows an open one and
  // must not warm the model again.
  logs_.clear();
  pass(kNow + 6);
  EXPECT_FALSE(started());
}

TEST_F(YieldGate, ThePassesEndWithTheApplicationState) {
  AppHandle stateless(shell_, runtime_);
  // nullopt ends the loop, unlike GateWait{}, which means waiting without a timeout.
  EXPECT_EQ(run_gate_pass(stateless, gate(), loop_, kNow), std::nullopt);
  std::atomic<bool> stop{false};
  // stop remains false, so only the absent state can end the loop; if it went on to the real wait,
  // this call would block.
  yield_gate_loop(stateless, real_gate_loop_options(), stop); // returns at once
}

TEST_F(YieldGate, TheLoopThreadRequeuesAtLaunchAndStopsWhenAsked) {
  waiting("left", 1);
  std::promise<void> first_wait;
  std::once_flag waited;
  GateLoopOptions options{
      .now = [] { return kNow; },
      .wait =
          [&](WakeSignal& wake, GateWait) {
            // The loop may wait more than once, and setting a promise twice throws, so only the
            // first wait signals.
            std::call_once(waited, [&] { first_wait.set_value(); });
            // Ignores the requested timeout and goes on waiting until a real wake-up, so the loop
            // makes no further pass before it is stopped.
            while (!wake.wait_for(1h)) {
            }
          },
  };
  ASSERT_TRUE(start_yield_gate(app_, options));
  // The loop waits only after the launch re-queue and a first pass, so from here on the effects of
  // both can be checked without polling.
  first_wait.get_future().wait();
  ASSERT_TRUE(running());
  EXPECT_EQ(running()->meeting_id, "left");
  EXPECT_EQ(launcher_->tasks.size(), 1u);

  EXPECT_TRUE(start_yield_gate(app_)); // once per handle
  // The wait captures first_wait and waited by reference, so the thread has to be joined before
  // they go out of scope.
  stop_yield_gate(app_);               // returns once the thread has ended
  stop_yield_gate(app_);
}

} // namespace
} // namespace vorma::app::llm
