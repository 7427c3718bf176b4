// The automatic step through to its runs: the notes run and the metadata-only
// run against a scripted model server on 127.0.0.1, the busy path of a
// meeting that would be summarised, the yield gate and the local model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/llm/summarization_auto.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/summary_fixture.h"
#include "app/session/session.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Keeps the tasks it is given and does not run them, so a request started from the queue cannot
// run behind the test's back.
struct HeldLauncher final : SummaryRunLauncher {
  void launch(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// Adds to the scripted model server a session registry, a launcher that holds its tasks, and a
// record of the run id under which each piece of text was streamed.
class AutoSummaryRun : public testing::SummaryTest {
protected:
  void SetUp() override {
    SummaryTest::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.manage<SummaryRunLauncher>(launcher_);
    // The mutex lets the hook be called from a thread other than the one that reads the list.
    runs_->on_append = [this](std::uint64_t run_id, std::string_view) {
      std::lock_guard lock(ids_mutex_);
      streamed_under_.push_back(run_id);
    };
    reply({"## Overview"});
  }

  // An ended meeting whose title a generated one may replace; no transcript.
  void add_bare_meeting(std::string_view id, double ended_at = 100) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, title) VALUES "
                     "('{}', 0, {}, 'ended', 'New recording')",
                     id, ended_at));
  }
  void add_screenshot(std::string_view meeting, std::string_view text) {
    exec(fmt::format("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, "
                     "ocrText) VALUES ('{0}-shot', '{0}', 5, 10, 10, 1, '{1}')",
                     meeting, text));
  }
  void wait_for_post_work(std::string_view meeting) {
    exec(fmt::format("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('{}', 1)",
                     meeting));
  }
  // Binds the session in memory only; no meeting row is written, so `meeting` need not exist in
  // the database.
  void record(std::string_view meeting) {
    auto session = state_->session->lock_session();
    session->meeting_id = std::string(meeting);
    session->live_mark = 1;
  }
  // Changes only the model settings; whether summaries are automatic stays as the fixture set it.
  void use_builtin_model() {
    edit_settings([](settings::Settings& s) { s.llm = settings::default_llm_settings(); });
  }

  // Puts a record in the slot with no work behind it, over whatever was there, and returns its
  // token. A second call makes the first token stale, even for the same meeting.
  std::uint64_t run(std::string_view meeting) {
    auto slot = summary_state().lock_slot();
    slot->running = summary_state().new_run_record(meeting, false, SummaryTrigger::Automatic);
    return slot->running->run_token;
  }
  // Returns a copy, so the record can be examined after the lock is released.
  std::optional<SummaryRunRecord> running() {
    auto slot = summary_state().lock_slot();
    return slot->running;
  }
  std::vector<std::uint64_t> streamed_under() {
    std::lock_guard lock(ids_mutex_);
    return streamed_under_;
  }

  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
  std::mutex ids_mutex_;
  std::vector<std::uint64_t> streamed_under_;
};

// The empty claim makes the step take the slot itself. Completed is an outcome finished for good,
// so the waiting row goes and the meeting appears in sync_ready.
TEST_F(AutoSummaryRun, AMeetingWithATranscriptGetsItsNotesAndItsPostWorkDone) {
  add_meeting("m1");
  wait_for_post_work("m1");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
  EXPECT_TRUE(logs.contains("Auto-summarizing meeting m1"));
  // The started event is the bare meeting id, sent before the run's own events.
  const auto events = summary_events();
  // Stops the test here, since front() on an empty list is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), R"(llm:auto-summarize-started "m1")");
  EXPECT_THAT(summary_event_names(), Contains("llm:complete"));
  EXPECT_EQ(rows("SELECT content FROM summary WHERE kind = 'notes'"), "## Overview");
  EXPECT_FALSE(running());
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_post_waiting"), "0");
}

// The claim's token gives the right to start, but the run streams under another one. A cancel
// raised against the claim therefore does not stop the run that follows it.
TEST_F(AutoSummaryRun, TheRunGoesOnUnderAFreshTokenAndAnEarlierCancelDoesNotReachIt) {
  add_meeting("m1");
  const auto claimed = run("m1");
  summary_state().release_task(); // a cancel raised before the claim check
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = claimed}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
  const auto ids = streamed_under();
  // Without this check the next one would pass on an empty list, that is, when nothing was
  // streamed.
  ASSERT_FALSE(ids.empty());
  EXPECT_THAT(ids, Not(Contains(claimed)));
  EXPECT_FALSE(running());
}

// The second record has a new token, so `claimed` no longer holds the slot. The slot still runs
// m1, and not for a chapter, so the answer is Superseded.
TEST_F(AutoSummaryRun, AClaimLostBeforeTheRunStartsNothing) {
  add_meeting("m1");
  const auto claimed = run("m1");
  run("m1"); // another claim of the same meeting took the slot meanwhile
  vorma::testing::LogCapture logs;
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = claimed}, SummaryTrigger::Queued),
            AutoSummaryOutcome::Superseded);
  EXPECT_TRUE(logs.contains("Abandoning auto-summarize for m1 — claim lost during readiness wait"));
  // The claim is checked before the started event and before the first model request, so neither
  // the windows nor the server hear of the step.
  EXPECT_THAT(summary_events(), IsEmpty());
  EXPECT_TRUE(server_.requests().empty());
}

// The two meetings differ only in their screenshot text. Neither has a segment, so the answer
// rests on the screenshots alone.
TEST_F(AutoSummaryRun, ScreenTextAloneIsContentAndNothingAtAllIsSkipped) {
  add_bare_meeting("m1");
  add_screenshot("m1", "Roadmap Q3");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);

  add_bare_meeting("m2");
  add_screenshot("m2", ""); // recognised, but empty
  EXPECT_EQ(auto_summarize(app_, "m2", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  // The list also holds the events of m1's run, so only the last one is compared.
  EXPECT_EQ(summary_events().back(),
            R"(llm:auto-summarize-skipped {"meetingId":"m2","reason":"no-segments"})");
}

// With no segment stored, the content check goes on to the screenshots, and the dropped table
// makes that read fail. The failure must not be reported as no-segments, which would claim the
// meeting is empty.
TEST_F(AutoSummaryRun, UnreadableContentSkipsAsAFailedFetch) {
  add_bare_meeting("m1");
  exec("DROP TABLE screenshot");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  // Only the fixed start of the line is matched, because the text of the database error follows
  // it.
  EXPECT_TRUE(logs.contains("Failed to fetch content for auto-summarize: "));
  EXPECT_THAT(summary_events(),
              ElementsAre(R"(llm:auto-summarize-skipped )"
                          R"({"meetingId":"m1","reason":"segment-fetch-failed"})"));
}

TEST_F(AutoSummaryRun, TheMeetingsOwnChoicesOverrideTheSettings) {
  struct Case {
    const char* name;
    const char* column; // the meeting's own choice: column and SQL value
    const char* value;
    bool setting_on;
  };
  // The fragments begin with a comma because they extend the column and value lists of the
  // meeting's INSERT.
  const Case cases[] = {
      {"on for the meeting, the setting off", ", autoSummarize", ", 1", false},
      {"a deleted profile falls back to the settings'", ", summaryProfileId", ", 'deleted'", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    edit_settings([&](settings::Settings& s) { s.auto_summarize = c.setting_on; });
    const std::string id = fmt::format("m{}", ++n);
    add_meeting(id, c.column, c.value);
    // The server's requests add up over the cases, so the count is taken first to show that this
    // case asked the model.
    const auto requests = server_.requests().size();
    EXPECT_EQ(auto_summarize(app_, id, {}, SummaryTrigger::Automatic),
              AutoSummaryOutcome::Completed);
    EXPECT_GT(server_.requests().size(), requests); // the settings' profile was asked
  }
}

// Follows one meeting through the busy path: held by the gate it is Waiting, released it is Busy,
// and its caller then puts it in the queue. The slot belongs to `other` throughout.
TEST_F(AutoSummaryRun, ABusySlotDefersAMeetingThatWouldBeSummarisedOnce) {
  add_meeting("m1");
  const auto token = run("other");
  {
    auto slot = summary_state().lock_slot();
    slot->held = {"m1"};
  }
  // Held by the gate: the busy path answers where it is.
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Waiting);
  {
    auto slot = summary_state().lock_slot();
    slot->held.clear();
  }
  // Asking twice sends the queued event twice but leaves a single entry in `deferred`.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Busy);
  const std::string queued = R"(llm:summary-queued {"meetingId":"m1","reason":"summary"})";
  // Exactly two events also shows that the Waiting answer above sent none.
  EXPECT_THAT(summary_events(), ElementsAre(queued, queued));
  {
    auto slot = summary_state().lock_slot();
    EXPECT_THAT(slot->deferred, ElementsAre("m1"));
    EXPECT_EQ(slot->running->run_token, token);
  }
  // The caller hands a Busy meeting to the queue.
  enqueue_summary(app_, "m1");
  // Locked only now, because enqueue_summary works on the same slot. The request stays in the
  // queue as `other` still runs.
  auto slot = summary_state().lock_slot();
  ASSERT_EQ(slot->queue.size(), 1u);
  EXPECT_EQ(slot->queue.front().meeting_id, "m1");
}

// A chapter run of m1 occupies the slot but writes no notes. Answering Superseded would leave the
// meeting without any, so the step is deferred as if another meeting were running.
TEST_F(AutoSummaryRun, AChapterRegenerationOfTheMeetingDoesNotStandInForItsNotes) {
  add_meeting("m1");
  {
    // The lock ends with this block, so that auto_summarize can take the slot's lock itself.
    auto slot = summary_state().lock_slot();
    slot->running =
        summary_state().new_run_record("m1", /*chapter_run=*/true, SummaryTrigger::Manual);
  }
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Busy);
  auto slot = summary_state().lock_slot();
  EXPECT_THAT(slot->deferred, ElementsAre("m1"));
}

// The notes are stored at 100 and the meeting ended at 100; an equal time counts as after the end.
// The trigger must be Queued, since an automatic step would run in full.
TEST_F(AutoSummaryRun, AQueuedStepWhoseNotesPostdateTheEndRunsTheMetadataOnly) {
  add_bare_meeting("m1", /*ended_at=*/100);
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
       "VALUES ('s1', 'm1', 'microphone', 'We ship on Friday.', 4, 6, 1)");
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('n1', 'm1', 'notes', 'kept notes', 100)");
  reply({R"({"title":"Launch plan"})"});
  const auto claimed = run("m1");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(post_meeting_task(app_, "m1", {.held = true, .token = claimed}, SummaryTrigger::Queued),
            AutoSummaryOutcome::Completed);
  EXPECT_TRUE(logs.contains("Notes for m1 are saved; running its metadata only"));
  const auto names = summary_event_names();
  // This run announces itself with its own started event, marked as metadata only, in place of the
  // bare-id event of a full run.
  EXPECT_EQ(summary_events().front(), R"(llm:started {"meetingId":"m1","metadataOnly":true})");
  EXPECT_THAT(names, Not(Contains("llm:auto-summarize-started")));
  EXPECT_THAT(names, Contains("llm:complete"));
  // The saved notes stay as they were, while the replaceable title 'New recording' gives way to
  // the one in the model's reply.
  EXPECT_EQ(rows("SELECT content FROM summary WHERE kind = 'notes'"), "kept notes");
  EXPECT_EQ(rows("SELECT title FROM meeting"), "Launch plan");
  EXPECT_FALSE(running());
}

// Notes from 99 predate the end at 100 and may lack the last part of the meeting, so they do not
// spare it a full run.
TEST_F(AutoSummaryRun, AQueuedStepWhoseNotesPredateTheEndRunsInFull) {
  add_bare_meeting("m1", /*ended_at=*/100);
  add_screenshot("m1", "Roadmap Q3");
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('n1', 'm1', 'notes', 'old notes', 99)");
  const auto claimed = run("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = claimed}, SummaryTrigger::Queued),
            AutoSummaryOutcome::Completed);
  EXPECT_EQ(summary_events().front(), R"(llm:auto-summarize-started "m1")");
  // A run adds its notes as a new row beside the old one, so readers must pick the newest.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM summary WHERE kind = 'notes'"), "2");
}

// The gate gives the slot back while m1 waits: the meeting moves to `held` and other requests can
// run. The outcome is Waiting, which is not final.
TEST_F(AutoSummaryRun, TheBuiltInModelWaitsWhileAnotherMeetingIsRecorded) {
  use_builtin_model();
  add_meeting("m1");
  wait_for_post_work("m1");
  record("other");
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Waiting);
  {
    auto slot = summary_state().lock_slot();
    EXPECT_THAT(slot->held, ElementsAre("m1"));
    EXPECT_FALSE(slot->running);
  }
  EXPECT_THAT(summary_events(),
              ElementsAre(R"(llm:summary-queued {"meetingId":"m1","reason":"onCall"})"));
  // Neither the title refresh nor the post-work mark: the gate's run does them.
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM sync_ready"), "0");
}

// A model that cannot run is reported as an error with a sentence for the user, not as a skip with
// a reason. The outcome is still NothingToAdd, as nothing is left waiting.
TEST_F(AutoSummaryRun, ABuiltInModelThatCannotRunFailsTheStepWithItsSentence) {
  use_builtin_model(); // this machine has no local model server
  add_meeting("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_THAT(payloads("llm:error"),
              ElementsAre(R"({"meetingId":"m1","error":"This device can't run the local model. )"
                          R"(Choose a different summary provider in settings."})"));
  // The local model is checked before the started event, so the windows do not see a start that
  // comes to nothing.
  EXPECT_THAT(summary_event_names(), Not(Contains("llm:auto-summarize-started")));
  EXPECT_FALSE(running());
}

} // namespace
} // namespace vorma::app::llm
