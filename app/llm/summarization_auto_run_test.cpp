// The automatic step through to its runs: the notes run and the metadata-only
// run against a scripted model server on 127.0.0.1, the busy path of a
// meeting that would be summarised, the yield gate and the local model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/llm/streaming_tokens.h"
#include "app/llm/summarization_auto.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/piece_server.h"
#include "app/llm/testing/stream_fixture.h"
#include "app/session/session.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using testing::sse_content;

struct HeldLauncher final : SummaryRunLauncher {
  void launch(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  std::vector<std::function<void()>> tasks;
};

// The summary state as the notes run's sink reaches it, keeping the run ids
// it was asked about.
struct RecordingRuns final : SummaryRuns {
  explicit RecordingRuns(std::shared_ptr<SummarizationState> state) : state(std::move(state)) {}
  bool append_if_current(std::uint64_t run_id, std::string_view piece) override {
    {
      std::lock_guard lock(mutex);
      run_ids.push_back(run_id);
    }
    return state->append_if_current(run_id, piece);
  }
  std::vector<std::uint64_t> ids() {
    std::lock_guard lock(mutex);
    return run_ids;
  }
  std::shared_ptr<SummarizationState> state;
  std::mutex mutex;
  std::vector<std::uint64_t> run_ids;
};

class AutoSummaryRun : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<credentials::testing::MemoryCredentialStore>());
    use_settings(remote_settings());
    app_.manage<SummaryRunLauncher>(launcher_);
    app_.manage<SummaryRuns>(runs_);
    server_.answer({.pieces = {{sse_content("## Overview")}, {"data: [DONE]\n\n"}}});
  }
  void TearDown() override {
    runtime_.shutdown(); // detached post work ends before the library goes
    LibraryCommandTest::TearDown();
  }

  void use_settings(settings::Settings settings) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }

  settings::Settings remote_settings(bool auto_summarize = true) const {
    settings::Settings settings = settings::default_settings();
    settings.auto_summarize = auto_summarize;
    settings.generate_chapters = false;
    settings.generate_action_points = false;
    settings.llm.profiles = {settings::LlmProfile{"p1", "Work", settings::LlmProviderKind::Custom,
                                                  "m", server_.base() + "/v1"}};
    settings.llm.summary_profile_id = "p1";
    return settings;
  }

  void add_meeting(std::string_view id, std::string_view profile = "NULL", double ended_at = 100) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, title, "
                     "summaryProfileId) VALUES ('{}', 0, {}, 'ended', 'New recording', {})",
                     id, ended_at, profile));
  }
  void add_line(std::string_view meeting) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('{0}-s', '{0}', 'microphone', 'We ship on Friday.', 1, "
                     "3, 1)",
                     meeting));
  }

  SummarizationState& state() { return *state_->summary_queue; }
  std::uint64_t run(std::string_view meeting) {
    auto slot = state().lock_slot();
    slot->running = state().new_run_record(meeting, false, SummaryTrigger::Automatic);
    return slot->running->run_token;
  }
  std::optional<SummaryRunRecord> running() {
    auto slot = state().lock_slot();
    return slot->running;
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : shell_.emitted())
      if (e.event.starts_with("llm:")) names.push_back(e.event);
    return names;
  }

  testing::PieceServer server_;
  std::shared_ptr<HeldLauncher> launcher_ = std::make_shared<HeldLauncher>();
  std::shared_ptr<RecordingRuns> runs_ = std::make_shared<RecordingRuns>(state_->summary_queue);
};

TEST_F(AutoSummaryRun, AMeetingWithATranscriptGetsItsNotes) {
  add_meeting("m1");
  add_line("m1");
  exec("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('m1', 1)");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
  EXPECT_TRUE(logs.contains("Auto-summarizing meeting m1"));
  // The started event is the bare meeting id, sent before the run's own events.
  const auto all = events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), R"(llm:auto-summarize-started "m1")");
  EXPECT_THAT(event_names(), Contains("llm:complete"));
  EXPECT_EQ(rows("SELECT content FROM summary WHERE kind = 'notes'"), "## Overview");
  EXPECT_FALSE(running());
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_post_waiting"), "0");
}

TEST_F(AutoSummaryRun, TheRunGoesOnUnderAFreshTokenAndAnEarlierCancelDoesNotReachIt) {
  add_meeting("m1");
  add_line("m1");
  const auto claim = run("m1");
  state().release_task(); // a cancel raised before the claim check
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = claim}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
  const auto ids = runs_->ids();
  ASSERT_FALSE(ids.empty());
  EXPECT_THAT(ids, Not(Contains(claim)));
  EXPECT_FALSE(running());
}

TEST_F(AutoSummaryRun, AClaimLostBeforeTheRunStartsNothing) {
  add_meeting("m1");
  add_line("m1");
  const auto claim = run("m1");
  run("m1"); // another claim of the same meeting took the slot meanwhile
  vorma::testing::LogCapture logs;
  EXPECT_EQ(auto_summarize(app_, "m1", {.held = true, .token = claim}, SummaryTrigger::Queued),
            AutoSummaryOutcome::Superseded);
  EXPECT_TRUE(logs.contains("Abandoning auto-summarize for m1 — claim lost during readiness wait"));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AutoSummaryRun, ScreenTextAloneIsContentNothingAtAllIsSkipped) {
  add_meeting("m1");
  exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) "
       "VALUES ('shot', 'm1', 5, 10, 10, 1, 'Roadmap Q3')");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);

  add_meeting("m2");
  exec("INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, ocrText) "
       "VALUES ('blank', 'm2', 5, 10, 10, 1, '')");
  EXPECT_EQ(auto_summarize(app_, "m2", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_EQ(events().back(),
            R"(llm:auto-summarize-skipped {"meetingId":"m2","reason":"no-segments"})");
}

TEST_F(AutoSummaryRun, UnreadableContentSkipsAsAFailedFetch) {
  add_meeting("m1");
  exec("DROP TABLE screenshot");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_TRUE(logs.contains("Failed to fetch content for auto-summarize: "));
  EXPECT_THAT(events(), ElementsAre(R"(llm:auto-summarize-skipped )"
                                    R"({"meetingId":"m1","reason":"segment-fetch-failed"})"));
}

TEST_F(AutoSummaryRun, ADeletedMeetingProfileFallsBackToTheSettingsProfile) {
  add_meeting("m1", "'deleted'");
  add_line("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
  EXPECT_FALSE(server_.requests().empty());
}

TEST_F(AutoSummaryRun, AMeetingOnForItselfIsSummarisedWithTheSettingOff) {
  use_settings(remote_settings(/*auto_summarize=*/false));
  add_meeting("m1");
  exec("UPDATE meeting SET autoSummarize = 1");
  add_line("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Completed);
}

TEST_F(AutoSummaryRun, ABusySlotDefersAMeetingThatWouldBeSummarisedOnce) {
  add_meeting("m1");
  const auto token = run("other");
  {
    auto slot = state().lock_slot();
    slot->held = {"m1"};
  }
  // Held by the gate: the busy path answers where it is.
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Waiting);
  {
    auto slot = state().lock_slot();
    slot->held.clear();
  }
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic), AutoSummaryOutcome::Busy);
  const std::string queued = R"(llm:summary-queued {"meetingId":"m1","reason":"summary"})";
  EXPECT_THAT(events(), ElementsAre(queued, queued));
  {
    auto slot = state().lock_slot();
    EXPECT_THAT(slot->deferred, ElementsAre("m1"));
    EXPECT_EQ(slot->running->run_token, token);
  }
  // The caller hands a Busy meeting to the queue.
  enqueue_summary(app_, "m1");
  auto slot = state().lock_slot();
  ASSERT_EQ(slot->queue.size(), 1u);
  EXPECT_EQ(slot->queue.front().meeting_id, "m1");
}

TEST_F(AutoSummaryRun, AQueuedStepWhoseNotesPostdateTheEndRunsTheMetadataOnly) {
  add_meeting("m1", "NULL", /*ended_at=*/100);
  add_line("m1");
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('s1', 'm1', 'notes', 'kept notes', 100)");
  server_.answer(
      {.pieces = {{sse_content(R"({\"title\":\"Launch plan\"})")}, {"data: [DONE]\n\n"}}});
  const auto claim = run("m1");
  vorma::testing::LogCapture logs;
  EXPECT_EQ(post_meeting_task(app_, "m1", {.held = true, .token = claim}, SummaryTrigger::Queued),
            AutoSummaryOutcome::Completed);
  EXPECT_TRUE(logs.contains("Notes for m1 are saved; running its metadata only"));
  EXPECT_EQ(events().front(), R"(llm:started {"meetingId":"m1","metadataOnly":true})");
  EXPECT_THAT(event_names(), Not(Contains("llm:auto-summarize-started")));
  EXPECT_THAT(event_names(), Contains("llm:complete"));
  EXPECT_EQ(rows("SELECT content FROM summary WHERE kind = 'notes'"), "kept notes");
  EXPECT_EQ(rows("SELECT title FROM meeting"), "Launch plan");
  EXPECT_FALSE(running());
}

TEST_F(AutoSummaryRun, TheBuiltInModelWaitsWhileAnotherMeetingIsRecorded) {
  settings::Settings settings = settings::default_settings(); // the built-in profile
  settings.auto_summarize = true;
  use_settings(settings);
  add_meeting("m1");
  add_line("m1");
  exec("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('m1', 1)");
  {
    auto session = state_->session->lock_session();
    session->meeting_id = "other";
    session->live_mark = 1;
  }
  EXPECT_EQ(post_meeting_task(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::Waiting);
  {
    auto slot = state().lock_slot();
    EXPECT_THAT(slot->held, ElementsAre("m1"));
    EXPECT_FALSE(slot->running);
  }
  EXPECT_THAT(events(), ElementsAre(R"(llm:summary-queued {"meetingId":"m1","reason":"onCall"})"));
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), "m1");
}

TEST_F(AutoSummaryRun, ABuiltInModelThatCannotRunFailsTheStepWithItsSentence) {
  use_settings(settings::default_settings());
  add_meeting("m1");
  add_line("m1");
  EXPECT_EQ(auto_summarize(app_, "m1", {}, SummaryTrigger::Automatic),
            AutoSummaryOutcome::NothingToAdd);
  EXPECT_THAT(event_names(), Contains("llm:error"));
  EXPECT_THAT(event_names(), Not(Contains("llm:auto-summarize-started")));
  EXPECT_FALSE(running());
}

} // namespace
} // namespace vorma::app::llm
