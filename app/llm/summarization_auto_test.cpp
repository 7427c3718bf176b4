/*
 * Checks what an automatic summary decides before a model is asked: the skip rules and their
 * order, the answers of a busy slot, the choice of a metadata-only run and the mark that post work
 * is done. Tests set up the database rows, the session, the settings and the slot by hand, call
 * the step directly, then read back its events, the slot and the tables. Queued work goes to a
 * launcher that only keeps it, so the slot stays as the step left it.
 */
#include "app/llm/summarization_auto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/summarization_metadata_only.h"
#include "app/llm/summarization_queue.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/log_capture.h"

#include "app/llm/testing/held_launcher.h"
namespace vorma::app::llm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using llm::testing::HeldLauncher;

class AutoSummary : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    // Without a registry no meeting would count as being recorded, and the recording rule could
    // not be tested.
    state_->session = std::make_shared<session::SessionRegistry>();
    use_settings(settings::default_settings());
    app_.manage<SummaryRunLauncher>(launcher_);
  }

  // Puts a whole new store in the state, so a step reads the new settings only if it starts
  // afterwards.
  void use_settings(settings::Settings settings) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }

  // Settings whose only profile is a remote one (nothing resolves to the
  // built-in model).
  static settings::Settings remote_settings(bool auto_summarize = true) {
    settings::Settings settings = settings::default_settings();
    settings.auto_summarize = auto_summarize;
    settings.llm.profiles = {settings::LlmProfile{"p1", "Work", settings::LlmProviderKind::Custom,
                                                  "m", "http://127.0.0.1:9/v1"}};
    // The profile list and this id go together: a case that wants no model clears both.
    settings.llm.summary_profile_id = "p1";
    return settings;
  }

  // An ended meeting; `auto_summarize` and `profile` are SQL values.
  void add_meeting(std::string_view id, std::string_view auto_summarize = "NULL",
                   std::string_view profile = "NULL", double ended_at = 100) {
    // The last two values are spliced in without quotes, so that NULL stays SQL's NULL. A profile
    // id must therefore bring its own quotes, as in "'gone'".
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, title, autoSummarize, "
                     "summaryProfileId) VALUES ('{}', 0, {}, 'ended', 'New recording', {}, {})",
                     id, ended_at, auto_summarize, profile));
  }

  void record(std::string_view meeting) {
    auto session = state_->session->lock_session();
    session->meeting_id = std::string(meeting);
    session->live_mark = 1;
  }

  // A start of `meeting` waits for the engine.
  void park(std::string_view meeting) {
    session::PendingResume resume;
    resume.meeting_id = meeting;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(state_->session->pending().set_pending_start(resume));
  }

  SummarizationState& state() { return *state_->summary_queue; }

  // Puts a record in the slot with no work behind it and returns the token a caller would pass as
  // its claim. It overwrites the record already there, which is how tests take the slot away from
  // an earlier claim.
  std::uint64_t run(std::string_view meeting, bool chapter_run = false) {
    auto slot = state().lock_slot();
    slot->running = state().new_run_record(meeting, chapter_run, SummaryTrigger::Automatic);
    return slot->running->run_token;
  }

  std::optional<SummaryRunRecord> running() {
    auto slot = state().lock_slot();
    return slot->running;
  }

  std::vector<std::string> held_ids() {
    auto slot = state().lock_slot();
    return {slot->held.begin(), slot->held.end()};
  }

  std::vector<std::string> deferred_ids() {
    auto slot = state().lock_slot();
    return slot->deferred;
  }

  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
};

// Builds the event as the shell records it: name, space, payload. The doubled braces are fmt's way
// to write single ones.
std::string skipped(std::string_view meeting, std::string_view reason) {
  return fmt::format(R"(llm:auto-summarize-skipped {{"meetingId":"{}","reason":"{}"}})", meeting,
                     reason);
}

// Some cases break two rules at once, and the reason shows which is asked first. A meeting being
// recorded with its own switch off reports still-recording; one switched on with the setting off
// gets past both switches and stops at the missing model.
TEST_F(AutoSummary, TheSkipRulesApplyInTheirOrder) {
  struct Case {
    const char* name;
    const char* auto_summarize; // SQL; nullptr: no meeting row
    const char* profile;        // SQL
    bool setting_on;
    bool with_profiles;
    std::string_view bound; // "live", "parked" or ""
    const char* reason;
  };
  const Case cases[] = {
      {"no meeting row", nullptr, "NULL", true, true, "", "meeting-missing"},
      {"recording beats the meeting's switch", "0", "NULL", true, true, "live", "still-recording"},
      {"a parked start counts as recording", "NULL", "NULL", true, true, "parked",
       "still-recording"},
      {"off for the meeting, setting on", "0", "NULL", true, true, "", "disabled-for-meeting"},
      {"follows the setting, which is off", "NULL", "NULL", false, true, "",
       "disabled-in-settings"},
      {"on for the meeting whatever the setting, but no model", "1", "NULL", false, false, "",
       "no-model-configured"},
      {"a deleted profile and no settings profile", "NULL", "'gone'", true, false, "",
       "no-model-configured"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database and one session. The row, the live session and the parked start
    // are all cleared, or a start left by one case would make the next ones report
    // still-recording.
    exec("DELETE FROM meeting");
    *state_->session->lock_session() = session::SessionState{};
    (void)state_->session->pending().take_pending_start();
    settings::Settings settings = remote_settings(c.setting_on);
    // Both are cleared, so neither a meeting's own profile nor the settings' choice can lead to a
    // model.
    if (!c.with_profiles) {
      settings.llm.profiles.clear();
      settings.llm.summary_profile_id.reset();
    }
    use_settings(settings);
    if (c.auto_summarize) add_meeting("m1", c.auto_summarize, c.profile);
    if (c.bound == "live") record("m1");
    if (c.bound == "parked") park("m1");
    // Events pile up over the cases; the count marks where this case's begin.
    const auto before = shell_.emitted().size();

    EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
              AutoSummaryOutcome::NothingToAdd);
    const auto events = shell_.emitted_text();
    // Exactly one event may follow: the skip, with no started or queued event beside it.
    EXPECT_THAT(std::vector(events.begin() + before, events.end()),
                ElementsAre(skipped("m1", c.reason)));
    EXPECT_FALSE(running()); // the skip gave the slot back
  }
}

TEST_F(AutoSummary, AnUnreadableMeetingSkipsAsAFailedFetch) {
  add_meeting("m1");
  // With the table gone the read itself fails, unlike a missing row, which is read well and
  // reported as meeting-missing.
  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_THAT(shell_.emitted_text(), ElementsAre(skipped("m1", "segment-fetch-failed")));
  EXPECT_TRUE(logs.contains("Failed to fetch meeting for auto-summarize: "));
  EXPECT_TRUE(logs.contains("Skipping summary for m1 — SegmentFetchFailed"));
}

// Tries a stale token twice, first on the report alone and then through the whole step. Both times
// the slot must stay with m2 and the windows must hear nothing.
TEST_F(AutoSummary, ASkipAfterTheSlotWasTakenAwayOnlyLogs) {
  const auto stale = run("m1");
  {
    auto slot = state().lock_slot();
    slot->running = state().new_run_record("m2", false, SummaryTrigger::Manual);
  }
  vorma::testing::LogCapture logs;
  // `stale` no longer matches the record in the slot, so the report stops after its log line.
  emit_auto_summarize_skipped(state(), app_, "m1", stale, AutoSummarySkipReason::NoSegments);
  EXPECT_TRUE(logs.contains("Skipping summary for m1 — NoSegments"));
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
  EXPECT_EQ(running()->meeting_id, "m2");

  // A held claim that lost the slot before the step began: the same.
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = stale}, SummaryTrigger::Queued),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
  EXPECT_EQ(running()->meeting_id, "m2");
}

// Giving the slot back is also what starts the next request, so a step that skipped without doing
// so would hold up the queue.
TEST_F(AutoSummary, ASkipHandsTheSlotToTheNextQueuedRequest) {
  const auto token = run("m1");
  {
    auto slot = state().lock_slot();
    slot->queue.push_back({"m2", AutoRequest{}});
  }
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = token}, SummaryTrigger::Queued),
            AutoSummaryOutcome::NothingToAdd); // no meeting row
  EXPECT_THAT(shell_.emitted_text(), ElementsAre(skipped("m1", "meeting-missing")));
  EXPECT_EQ(running()->meeting_id, "m2");
  // The task was handed over but not run, which is why m2 is still found in the slot.
  EXPECT_EQ(launcher_->tasks.size(), 1u);
}

// Each enumerator has a row here. A new reason needs one too, because a value the switch does not
// know takes the failed-fetch names without any error.
TEST_F(AutoSummary, TheSkipReasonsHaveTheirWireAndLogNames) {
  struct Case {
    AutoSummarySkipReason reason;
    const char* wire;
    const char* name;
  };
  const Case cases[] = {
      {AutoSummarySkipReason::DisabledInSettings, "disabled-in-settings", "DisabledInSettings"},
      {AutoSummarySkipReason::DisabledForMeeting, "disabled-for-meeting", "DisabledForMeeting"},
      {AutoSummarySkipReason::NoModelConfigured, "no-model-configured", "NoModelConfigured"},
      {AutoSummarySkipReason::NoSegments, "no-segments", "NoSegments"},
      {AutoSummarySkipReason::SegmentFetchFailed, "segment-fetch-failed", "SegmentFetchFailed"},
      {AutoSummarySkipReason::MeetingMissing, "meeting-missing", "MeetingMissing"},
      {AutoSummarySkipReason::StillRecording, "still-recording", "StillRecording"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip_reason_wire(c.reason), c.wire);
    EXPECT_EQ(skip_reason_name(c.reason), c.name);
  }
}

// Three ways of not being summarised: m1 follows a setting that is off, m2 has its own switch off,
// and the third has no row. Deferring them would only queue a step that ends in a skip.
TEST_F(AutoSummary, ABusySlotLeavesAMeetingThatWouldNotBeSummarisedAlone) {
  use_settings(remote_settings(/*auto_summarize=*/false));
  add_meeting("m1");
  add_meeting("m2", "0");
  const auto token = run("other");
  vorma::testing::LogCapture logs;
  for (const char* id : {"m1", "m2", "absent"})
    EXPECT_EQ(auto_summarize(app_, id, {}, SummaryTrigger::Automatic),
              AutoSummaryOutcome::NothingToAdd)
        << id;
  EXPECT_TRUE(logs.contains("Auto-summarize for m1 found the slot busy and is off"));
  // Unlike a skip made while holding the slot, this one sends no event.
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
  EXPECT_THAT(deferred_ids(), IsEmpty());
  EXPECT_EQ(running()->run_token, token);
}

// With summaries off, the skip rules alone would give NothingToAdd. Superseded and Waiting
// therefore show that the meeting is looked for before the rules are applied.
TEST_F(AutoSummary, ABusySlotRunningOrHoldingTheMeetingAnswersWhereItIs) {
  use_settings(remote_settings(false)); // off: the answer comes from where the meeting is
  add_meeting("m1");
  run("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Superseded);

  // Replaces m1's record, so only the held list can still place the meeting.
  run("other");
  {
    auto slot = state().lock_slot();
    slot->held = {"m1"};
  }
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Waiting);
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
}

// The slot is asked before the held list: a meeting both running and held is Superseded. If that
// run is for a chapter, the slot no longer counts and the same meeting is Waiting.
TEST_F(AutoSummary, LocateMeetingRunLooksAtTheSlotThenTheHeldList) {
  struct Case {
    const char* name;
    const char* running; // nullptr: free slot
    bool chapter_run;
    bool held;
    AutoSummaryOutcome expected;
  };
  const Case cases[] = {
      {"free slot, not held", nullptr, false, false, AutoSummaryOutcome::Busy},
      {"running this meeting", "m1", false, true, AutoSummaryOutcome::Superseded},
      {"running another, this one held", "m2", false, true, AutoSummaryOutcome::Waiting},
      {"a chapter run of this meeting writes no notes", "m1", true, false,
       AutoSummaryOutcome::Busy},
      {"a chapter run of this meeting, this one held", "m1", true, true,
       AutoSummaryOutcome::Waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto slot = state().lock_slot();
      *slot = SummarySlot{};
      if (c.running)
        slot->running = state().new_run_record(c.running, c.chapter_run, SummaryTrigger::Manual);
      // An unrelated id is held in each case, so Waiting needs a match and not merely a list with
      // something in it.
      slot->held = {"x"};
      if (c.held) slot->held.push_back("m1");
    }
    EXPECT_EQ(locate_meeting_run(state(), "m1", AutoSummaryOutcome::Busy), c.expected);
  }
}

// The notes must be at least as new as the end: with an end of 100, notes from 100 or 150 are
// enough and those from 99.5 are not. With either time absent there is nothing to compare, and the
// run is a full one.
TEST_F(AutoSummary, OnlyAQueuedStepWhoseNotesPostdateTheEndRunsTheMetadataAlone) {
  add_meeting("m1", "NULL", "NULL", /*ended_at=*/100);
  struct Case {
    const char* name;
    SummaryTrigger trigger;
    std::optional<double> ended_at;
    std::optional<double> notes_at; // nothing: no notes row
    bool metadata_only;
  };
  const Case cases[] = {
      {"notes stored at the end exactly", SummaryTrigger::Queued, 100, 100, true},
      {"notes stored after the end", SummaryTrigger::Queued, 100, 150, true},
      {"notes older than the end", SummaryTrigger::Queued, 100, 99.5, false},
      {"no notes", SummaryTrigger::Queued, 100, std::nullopt, false},
      {"no end", SummaryTrigger::Queued, std::nullopt, 150, false},
      {"an automatic step always runs in full", SummaryTrigger::Automatic, 100, 150, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM summary");
    // The second row, created at 1, is older than the end in each case that has one. It shows that
    // the newest notes decide and that older ones do not force a full run.
    if (c.notes_at)
      exec(fmt::format("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
                       "('s1', 'm1', 'notes', '## Overview', {}), "
                       "('s0', 'm1', 'notes', 'older', 1)",
                       *c.notes_at));
    EXPECT_EQ(notes_saved_after_end(app_, "m1", c.trigger, c.ended_at), c.metadata_only);
  }
  exec("DROP TABLE summary"); // an unreadable notes row means a full run
  EXPECT_FALSE(notes_saved_after_end(app_, "m1", SummaryTrigger::Queued, 100));
}

// Takes the binding through its stages: none, a parked start for m1, then a live session for m2
// while the start is still parked.
TEST_F(AutoSummary, TheMeetingIsInRecordingWhileTheSessionIsBoundToIt) {
  EXPECT_FALSE(is_meeting_in_recording(app_, "m1"));
  park("m1");
  EXPECT_TRUE(is_meeting_in_recording(app_, "m1"));
  record("m2"); // the live session wins over the parked start
  EXPECT_FALSE(is_meeting_in_recording(app_, "m1"));
  EXPECT_TRUE(is_meeting_in_recording(app_, "m2"));

  // This handle has no application state, so the answer is false even for m2, which the fixture's
  // session is recording.
  AppHandle bare(shell_, runtime_);
  EXPECT_FALSE(is_meeting_in_recording(bare, "m2"));
}

TEST_F(AutoSummary, TheDecisionInputsKeepThreeColumnsOfTheRow) {
  add_meeting("m1", "1", "'p9'", 42);
  // The three columns are left out here and are NULL, so they must come back as empty optionals,
  // not as 0 or false.
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('live', 0, 'recording')");
  auto read = read_auto_decision_inputs(app_, "m1");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, (AutoDecisionInputs{
                       .ended_at = 42, .summary_profile_id = "p9", .auto_summarize = true}));
  read = read_auto_decision_inputs(app_, "live");
  // Checks both layers, the read's success and the row's presence, before the double dereference
  // below.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, AutoDecisionInputs{});
  read = read_auto_decision_inputs(app_, "absent");
  ASSERT_TRUE(read);
  // The read succeeds and holds nothing; a missing row is not an error.
  EXPECT_FALSE(*read);
}

// A skip is also final. The meeting is switched off, yet it must leave the waiting table and reach
// sync_ready, as no later run would do that for it.
TEST_F(AutoSummary, TheStepFinishedForGoodMarksThePostWorkDone) {
  add_meeting("m1", "0");
  exec("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('m1', 1)");
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_post_waiting"), "0");
}

// Superseded and Waiting mean that another run has the meeting or will get it. Marking the post
// work here would declare it done before that run has finished.
TEST_F(AutoSummary, AStepThatLeavesTheMeetingToAnotherRunMarksNothing) {
  use_settings(remote_settings(false));
  add_meeting("m1");
  exec("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('m1', 1)");
  run("m1");
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Superseded);
  // Takes the slot from m1, so the second call finds the meeting only in the held list.
  run("other");
  {
    auto slot = state().lock_slot();
    slot->held = {"m1"};
  }
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Waiting);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_ready"), "0");
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
}

// The slot is claimed before the task starts, as the queue does it, and the task gets only the
// token. Without an abort flag it runs to its end, here a skip.
TEST_F(AutoSummary, TheQueuedTaskRunsTheStepOnItsClaimAndLogsTheOutcome) {
  add_meeting("m1", "0");
  const auto token = run("m1");
  vorma::testing::LogCapture logs;
  queued_auto_summary_task(app_, "m1", token, std::nullopt);
  EXPECT_THAT(shell_.emitted_text(), ElementsAre(skipped("m1", "disabled-for-meeting")));
  // The step gave the slot back itself; the task's caller has nothing left to release.
  EXPECT_FALSE(running());
  EXPECT_TRUE(logs.contains("Queued auto-summarize for m1 finished: NothingToAdd"));
}

// Without the state there is no slot to claim and no database to mark, so the step must end before
// touching either. NothingToAdd tells the caller not to queue the meeting.
TEST_F(AutoSummary, WithoutTheApplicationStateNothingRuns) {
  AppHandle bare(shell_, runtime_);
  EXPECT_EQ(post_meeting_task(bare, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_THAT(shell_.emitted_text(), IsEmpty());
}

} // namespace
} // namespace vorma::app::llm
