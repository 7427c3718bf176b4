#include "app/llm/commands.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/testing/summary_fixture.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::llm {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Where started runs' tasks go: kept unrun, or handed to `on_launch`.
struct TestLauncher final : SummaryRunLauncher {
  void launch(std::function<void()> task) override {
    if (on_launch)
      on_launch(std::move(task));
    else
      tasks.push_back(std::move(task));
  }
  std::vector<std::function<void()>> tasks;
  std::function<void(std::function<void()>)> on_launch;
};

settings::LlmProfile cloud_profile() {
  return {.id = "cloud",
          .name = "Cloud",
          .provider = settings::LlmProviderKind::Custom,
          .model = "m",
          .base_url = "http://127.0.0.1:9"};
}

class SummaryCommands : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    settings::Settings first = settings::default_settings();
    first.llm.profiles.push_back(cloud_profile());
    first.llm.summary_profile_id = "cloud";
    use_settings(first);
    app_.manage<SummaryRunLauncher>(launcher_);
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), "
         "('m2', 2, 'ended')");
  }
  void TearDown() override {
    runtime_.shutdown();
    LibraryCommandTest::TearDown();
  }

  void use_settings(const settings::Settings& settings) {
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings);
  }

  SummarizationState& slot_state() { return *state_->summary_queue; }

  std::uint64_t run(std::string_view meeting, SummaryTrigger trigger = SummaryTrigger::Manual,
                    bool chapter_run = false) {
    auto slot = slot_state().lock_slot();
    slot->running = slot_state().new_run_record(meeting, chapter_run, trigger);
    return slot->running->run_token;
  }
  std::optional<SummaryRunRecord> running() {
    auto slot = slot_state().lock_slot();
    return slot->running;
  }
  std::vector<std::string> queue_ids() {
    auto slot = slot_state().lock_slot();
    std::vector<std::string> ids;
    for (const auto& item : slot->queue)
      ids.push_back(item.meeting_id);
    return ids;
  }

  // Runs the command as a page would, the answer as compact JSON or "error: ...".
  std::string answer(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    auto done = call(name, std::move(args), body);
    return done ? done->dump() : "error: " + done.error().message;
  }

  // The events sent since the last `forget_events`.
  std::vector<std::string> events() const {
    auto all = shell_.emitted_text();
    return {all.begin() + static_cast<std::ptrdiff_t>(seen_events_), all.end()};
  }
  void forget_events() { seen_events_ = shell_.emitted_text().size(); }

  std::shared_ptr<TestLauncher> launcher_ = std::make_shared<TestLauncher>();
  std::size_t seen_events_ = 0;
};

// ---- llm_summarize ----------------------------------------------------------

TEST_F(SummaryCommands, SummarizeStoresTheRecipeOnlyWhenAskedAndStartsAManualRun) {
  struct Case {
    Json persist;
    std::string stored;
    bool invalidates;
  };
  for (const Case& c : {Case{true, "cloud|p1", true}, Case{false, "NULL|NULL", false},
                        Case{nullptr, "NULL|NULL", false}}) {
    SCOPED_TRACE(c.persist.dump());
    exec("UPDATE meeting SET summaryProfileId = NULL, summaryPromptId = NULL");
    forget_events();
    {
      auto slot = slot_state().lock_slot();
      slot->running.reset();
    }
    launcher_->tasks.clear();

    EXPECT_EQ(answer("llm_summarize",
                     {{"meetingId", "m1"},
                      {"profileId", "cloud"},
                      {"promptId", "p1"},
                      {"persistRecipe", c.persist}},
                     llm_summarize_command),
              "null");
    EXPECT_EQ(rows("SELECT summaryProfileId, summaryPromptId FROM meeting WHERE id = 'm1'"),
              c.stored);
    const std::string invalidated = R"(db:invalidated {"domains":["meetings","meetingChrome"]})";
    EXPECT_EQ(std::ranges::count(events(), invalidated), c.invalidates ? 1 : 0);
    const auto record = running();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->meeting_id, "m1");
    EXPECT_EQ(record->trigger, SummaryTrigger::Manual);
    EXPECT_EQ(launcher_->tasks.size(), 1u);
  }
}

TEST_F(SummaryCommands, AFailedRecipeStoreAnswersItsErrorAndStartsNothing) {
  exec("CREATE TRIGGER no_recipe BEFORE UPDATE OF summaryProfileId ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'recipe refused'); END");
  EXPECT_EQ(answer("llm_summarize",
                   {{"meetingId", "m1"}, {"profileId", "cloud"}, {"persistRecipe", true}},
                   llm_summarize_command),
            "error: Failed to set summary model and prompt for m1: recipe refused");
  EXPECT_FALSE(running());
  EXPECT_THAT(launcher_->tasks, IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(SummaryCommands, AProfileThatIsGoneIsReportedAsLlmErrorAndNothingIsQueued) {
  run("m2");
  EXPECT_EQ(
      answer("llm_summarize", {{"meetingId", "m1"}, {"profileId", "gone"}}, llm_summarize_command),
      "null");
  EXPECT_THAT(events(), ElementsAre(R"(llm:error {"meetingId":"m1","error":"That model is no )"
                                    R"(longer configured. Pick another in Settings → LLMs."})"));
  EXPECT_THAT(queue_ids(), IsEmpty());
  EXPECT_EQ(running()->meeting_id, "m2");
}

TEST_F(SummaryCommands, ARequestBehindAnotherMeetingWaitsAsSummary) {
  run("m2", SummaryTrigger::Automatic);
  EXPECT_EQ(answer("llm_summarize", {{"meetingId", "m1"}}, llm_summarize_command), "null");
  EXPECT_THAT(events(), ElementsAre(R"(llm:summary-queued {"meetingId":"m1","reason":"summary"})"));
  EXPECT_THAT(queue_ids(), ElementsAre("m1"));
  EXPECT_EQ(answer("llm_is_summary_queued", {{"meetingId", "m1"}}, llm_is_summary_queued_command),
            R"("summary")");
  EXPECT_EQ(answer("llm_is_summary_queued", {{"meetingId", "m2"}}, llm_is_summary_queued_command),
            "null"); // the running one is not waiting
}

TEST_F(SummaryCommands, ArgumentsOfTheWrongShapeAreRefusedBeforeAnythingRuns) {
  EXPECT_THAT(answer("llm_summarize", Json::object(), llm_summarize_command),
              HasSubstr("missing required key meetingId"));
  EXPECT_THAT(answer("llm_summarize", {{"meetingId", "m1"}, {"persistRecipe", "yes"}},
                     llm_summarize_command),
              HasSubstr("invalid args `persistRecipe`"));
  EXPECT_FALSE(running());
}

// ---- llm_cancel -------------------------------------------------------------

TEST_F(SummaryCommands, CancelStopsTheMeetingsRunMarksItsWorkDoneAndStartsTheNext) {
  exec("INSERT INTO meeting_post_waiting (meetingId, queuedAt) VALUES ('m1', 1)");
  const auto token = run("m1", SummaryTrigger::Queued);
  {
    auto slot = slot_state().lock_slot();
    slot->running->saved = true;
    slot->queue.push_back({"m2", ExplicitRequest{}});
  }
  auto cancel = slot_state().subscribe_cancel(token);
  ASSERT_TRUE(cancel);
  const CancelWatch cancelled = cancel->watch();
  RunTaskHandle task;
  slot_state().store_task_handle(token, task);

  EXPECT_EQ(answer("llm_cancel", {{"meetingId", "m1"}}, llm_cancel_command), "null");
  EXPECT_TRUE(cancelled.cancelled());
  EXPECT_TRUE(task.abort.watch().cancelled());
  // The cancelled meeting's title may be settled meanwhile by a task of its
  // own ("meeting:title_updated"); of the summary's events only this one goes out.
  std::vector<std::string> summary_events;
  for (const std::string& event : events())
    if (event.starts_with("llm:")) summary_events.push_back(event);
  EXPECT_THAT(summary_events, ElementsAre(R"(llm:cancelled {"meetingId":"m1"})"));
  const auto next = running();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->meeting_id, "m2");
  EXPECT_EQ(next->trigger, SummaryTrigger::QueuedManual);
  EXPECT_EQ(launcher_->tasks.size(), 1u);

  app::testing::drain(runtime_);
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting"), "0");
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1");
}

TEST_F(SummaryCommands, CancelLeavesOtherMeetingsAndChapterRunsAlone) {
  for (bool chapter_run : {false, true}) {
    SCOPED_TRACE(chapter_run);
    forget_events();
    const auto token = run(chapter_run ? "m1" : "m2", SummaryTrigger::Manual, chapter_run);
    auto cancel = slot_state().subscribe_cancel(token);
    ASSERT_TRUE(cancel);
    const CancelWatch cancelled = cancel->watch();

    EXPECT_EQ(answer("llm_cancel", {{"meetingId", "m1"}}, llm_cancel_command), "null");
    EXPECT_FALSE(cancelled.cancelled());
    EXPECT_EQ(running()->run_token, token);
    EXPECT_THAT(events(), IsEmpty());
  }
}

// ---- reads of the running and waiting state ---------------------------------

TEST_F(SummaryCommands, InFlightTextIsTheRunningNotesRunsOnly) {
  const auto token = run("m1");
  ASSERT_TRUE(slot_state().append_if_current(token, "Half a "));
  ASSERT_TRUE(slot_state().append_if_current(token, "summary"));
  EXPECT_EQ(
      answer("llm_get_in_flight_content", {{"meetingId", "m1"}}, llm_get_in_flight_content_command),
      R"("Half a summary")");
  EXPECT_EQ(
      answer("llm_get_in_flight_content", {{"meetingId", "m2"}}, llm_get_in_flight_content_command),
      "null");
  run("m1", SummaryTrigger::Manual, /*chapter_run=*/true);
  EXPECT_EQ(
      answer("llm_get_in_flight_content", {{"meetingId", "m1"}}, llm_get_in_flight_content_command),
      "null");
}

TEST_F(SummaryCommands, SnapshotJoinsTheSavedRowTheStreamAndTheWait) {
  EXPECT_EQ(answer("llm_summary_snapshot", {{"meetingId", "m1"}}, llm_summary_snapshot_command),
            R"({"saved":null,"inFlight":null,"queued":null})");

  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
       "generatedByProfileName, generatedByPromptId, generatedByPromptName, cutOff) VALUES "
       "('old', 'm1', 'notes', 'Older', 1.5, NULL, NULL, NULL, NULL, NULL), "
       "('new', 'm1', 'notes', 'Newest', 2.5, 'cloud', 'Cloud', 'p1', 'Brief', 1), "
       "('ch', 'm1', 'chapters', '[]', 3.5, NULL, NULL, NULL, NULL, NULL)");
  const auto token = run("m1");
  ASSERT_TRUE(slot_state().append_if_current(token, "Again"));
  EXPECT_EQ(answer("llm_summary_snapshot", {{"meetingId", "m1"}}, llm_summary_snapshot_command),
            R"({"saved":{"id":"new","meetingId":"m1","kind":"notes","content":"Newest",)"
            R"("createdAt":2.5,"generatedByProfileId":"cloud","generatedByProfileName":"Cloud",)"
            R"("generatedByPromptId":"p1","generatedByPromptName":"Brief","cutOff":true},)"
            R"("inFlight":"Again","queued":null})");

  {
    auto slot = slot_state().lock_slot();
    slot->held.push_back("m2");
  }
  EXPECT_EQ(answer("llm_summary_snapshot", {{"meetingId", "m2"}}, llm_summary_snapshot_command),
            R"({"saved":null,"inFlight":null,"queued":"onCall"})");
}

// ---- llm_update_summary_content ---------------------------------------------

TEST_F(SummaryCommands, AnEditReplacesTheNewestNotesAndClearsItsCutOffMark) {
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
       "cutOff) VALUES ('old', 'm1', 'notes', 'Older', 1, 'cloud', 1), "
       "('new', 'm1', 'notes', 'Cut sho', 2, 'cloud', 1)");
  EXPECT_EQ(answer("llm_update_summary_content", {{"meetingId", "m1"}, {"content", "Edited"}},
                   llm_update_summary_content_command),
            "null");
  EXPECT_EQ(rows("SELECT id, content, cutOff, generatedByProfileId FROM summary ORDER BY id"),
            "new|Edited|NULL|cloud;old|Older|1|cloud");
  EXPECT_THAT(events(), ElementsAre(R"(db:invalidated {"domains":["summary"]})"));
}

TEST_F(SummaryCommands, AnEditOfAMeetingWithoutNotesIsRefusedAndChangesNothing) {
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('ch', 'm1', 'chapters', '[]', 1), ('other', 'm2', 'notes', 'Theirs', 1)");
  EXPECT_EQ(answer("llm_update_summary_content", {{"meetingId", "m1"}, {"content", "Edited"}},
                   llm_update_summary_content_command),
            "error: This meeting has no summary to edit.");
  EXPECT_EQ(rows("SELECT id, content FROM summary ORDER BY id"), "ch|[];other|Theirs");
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(SummaryCommands, AFailedEditAnswersTheStoresErrorAndSendsNothing) {
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('new', 'm1', 'notes', 'Kept', 2)");
  exec("CREATE TRIGGER no_edit BEFORE UPDATE ON summary "
       "BEGIN SELECT RAISE(ABORT, 'read only'); END");
  EXPECT_EQ(answer("llm_update_summary_content", {{"meetingId", "m1"}, {"content", "Edited"}},
                   llm_update_summary_content_command),
            "error: Failed to update summary content for m1: read only");
  EXPECT_THAT(events(), IsEmpty());
}

// ---- chapters ---------------------------------------------------------------

class ChapterCommands : public SummaryCommands {
protected:
  std::string stored_chapters() {
    return rows("SELECT content, quote(generatedByProfileId) FROM summary "
                "WHERE kind = 'chapters'");
  }
};

TEST_F(ChapterCommands, FetchAnswersTheStoredListOrAnEmptyOne) {
  EXPECT_EQ(answer("llm_fetch_chapters", {{"meetingId", "m1"}}, llm_fetch_chapters_command), "[]");
  exec(R"(INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES
          ('c1', 'm1', 'chapters', '[{"timestamp":"00:00:05","title":"Intro"}]', 1),
          ('c2', 'm2', 'chapters', 'not json', 1))");
  EXPECT_EQ(answer("llm_fetch_chapters", {{"meetingId", "m1"}}, llm_fetch_chapters_command),
            R"([{"timestamp":"00:00:05","title":"Intro"}])");
  EXPECT_EQ(answer("llm_fetch_chapters", {{"meetingId", "m2"}}, llm_fetch_chapters_command), "[]");
}

TEST_F(ChapterCommands, AnUpdateStoresTheCleanedListAsTheUsersOwn) {
  struct Case {
    std::string name;
    Json chapters;
    std::string stored;
  };
  const std::vector<Case> cases{
      {"cleaned, sorted, one per second, untimed ones kept last",
       Json::parse(R"([{"timestamp":"00:10:00","title":"  Wrap up  ","extra":1},
                       ["00:00:30","Start"],
                       {"timestamp":"00:00:30","title":"Same second"},
                       {"timestamp":"00:05:00","title":"   "},
                       {"timestamp":"0:05:00","title":"Bad time"},
                       {"timestamp":"00:61:00","title":"No such minute"}])"),
       R"([{"timestamp":"00:00:30","title":"Start"},{"timestamp":"00:10:00","title":"Wrap up"},)"
       R"({"timestamp":"0:05:00","title":"Bad time"},)"
       R"({"timestamp":"00:61:00","title":"No such minute"}]|NULL)"},
      {"only an untimed chapter", Json::parse(R"([{"timestamp":"x","title":"y"}])"),
       R"([{"timestamp":"x","title":"y"}]|NULL)"},
      {"nothing with a title", Json::parse(R"([{"timestamp":"00:00:01","title":" "}])"), "[]|NULL"},
      {"empty", Json::array(), "[]|NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM summary");
    exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
         "generatedByProfileName) VALUES ('c1', 'm1', 'chapters', '[]', 1, 'cloud', 'Cloud')");
    forget_events();
    EXPECT_EQ(answer("llm_update_chapters", {{"meetingId", "m1"}, {"chapters", c.chapters}},
                     llm_update_chapters_command),
              "null");
    EXPECT_EQ(stored_chapters(), c.stored);
    EXPECT_THAT(events(), ElementsAre(R"(db:invalidated {"domains":["chapters"]})"));
  }
}

TEST_F(ChapterCommands, AnUpdateOfAMeetingWithoutChaptersInsertsTheRow) {
  EXPECT_EQ(answer("llm_update_chapters",
                   {{"meetingId", "m1"}, {"chapters", Json::parse(R"([["00:00:01","One"]])")}},
                   llm_update_chapters_command),
            "null");
  EXPECT_EQ(stored_chapters(), R"([{"timestamp":"00:00:01","title":"One"}]|NULL)");
}

TEST_F(ChapterCommands, ChaptersOfTheWrongShapeFailTheArgumentAndStoreNothing) {
  const std::string prefix = "error: invalid args `chapters` for command `llm_update_chapters`: ";
  struct Case {
    std::string chapters;
    std::string error;
  };
  for (const Case& c : {
           Case{R"([["00:00:01","One","extra"]])",
                "invalid length 3, expected struct ChapterRecord with 2 elements"},
           Case{R"([["00:00:01"]])",
                "invalid length 1, expected struct ChapterRecord with 2 elements"},
           Case{R"([{"timestamp":"00:00:01"}])", "missing field `title`"},
           Case{R"([{"title":"One"}])", "missing field `timestamp`"},
           Case{R"([{"timestamp":1,"title":"One"}])",
                "invalid type: integer `1`, expected a string for `timestamp`"},
           Case{R"(["00:00:01"])",
                R"(invalid type: string "00:00:01", expected struct ChapterRecord)"},
           Case{R"({"timestamp":"00:00:01","title":"One"})",
                "invalid type: map, expected a sequence"},
       }) {
    SCOPED_TRACE(c.chapters);
    EXPECT_EQ(answer("llm_update_chapters",
                     {{"meetingId", "m1"}, {"chapters", Json::parse(c.chapters)}},
                     llm_update_chapters_command),
              prefix + c.error);
  }
  EXPECT_EQ(stored_chapters(), "");
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(ChapterCommands, RegenerationNeedsTheSettingsOwnSummaryModel) {
  exec("UPDATE meeting SET summaryProfileId = 'cloud' WHERE id = 'm1'");
  for (const std::optional<std::string>& chosen :
       {std::optional<std::string>(), std::optional<std::string>("gone")}) {
    settings::Settings s = settings::default_settings();
    s.llm.profiles.push_back(cloud_profile());
    s.llm.summary_profile_id = chosen;
    use_settings(s);
    EXPECT_EQ(
        answer("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command),
        "error: No summary model is configured. Pick one in Settings → Summaries.");
  }
  EXPECT_FALSE(running());
  EXPECT_THAT(launcher_->tasks, IsEmpty());
}

TEST_F(ChapterCommands, RegenerationWhileAnyRunHoldsTheSlotIsRefusedAndTouchesNothing) {
  for (const char* holder : {"m1", "m2"}) {
    SCOPED_TRACE(holder);
    const auto token = run(holder, SummaryTrigger::Automatic);
    auto cancel = slot_state().subscribe_cancel(token);
    ASSERT_TRUE(cancel);
    const CancelWatch cancelled = cancel->watch();
    EXPECT_EQ(
        answer("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command),
        "error: Already generating. Try again in a moment.");
    EXPECT_EQ(running()->run_token, token);
    EXPECT_FALSE(cancelled.cancelled());
  }
  EXPECT_THAT(launcher_->tasks, IsEmpty());
}

TEST_F(ChapterCommands, ARegenerationStoppedBeforeItAnswersCountsAsFalseAndFreesTheSlot) {
  std::optional<SummaryRunRecord> during;
  launcher_->on_launch = [&](std::function<void()>) {
    during = running(); // the task is dropped unrun: it never answers
  };
  EXPECT_EQ(
      answer("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command),
      "false");
  ASSERT_TRUE(during);
  EXPECT_EQ(during->meeting_id, "m1");
  EXPECT_TRUE(during->chapter_run);
  EXPECT_EQ(during->trigger, SummaryTrigger::Manual);
  EXPECT_FALSE(running());
}

TEST_F(ChapterCommands, ARegenerationTakenOverLeavesTheNewRunInTheSlot) {
  std::optional<std::uint64_t> new_token;
  launcher_->on_launch = [&](std::function<void()>) {
    // A manual summary of the same meeting takes the slot over meanwhile and
    // stops the regeneration's task before it answers.
    const auto claim =
        claim_or_queue_summary(slot_state(), "m1", SummaryTrigger::Manual, ExplicitRequest{});
    if (!claim.queued) new_token = claim.run_token;
  };
  EXPECT_EQ(
      answer("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command),
      "false");
  ASSERT_TRUE(new_token);
  const auto record = running();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->run_token, *new_token);
  EXPECT_FALSE(record->chapter_run);
}

// ---- against the scripted model ----------------------------------------------

class ChapterRegeneration : public testing::SummaryTest {};

TEST_F(ChapterRegeneration, FreshChaptersAreStoredUnderTheModelsStampAndTheSlotIsFreed) {
  add_meeting("m1");
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('c1', 'm1', 'chapters', '[{\"timestamp\":\"00:00:01\",\"title\":\"Mine\"}]', 1)");
  reply({R"({"chapters":[{"timestamp":"00:00:04","title":"Friday"},)",
         R"({"timestamp":"00:00:00","title":"Opening"}]})"});
  auto done =
      call("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->dump(), "true");
  EXPECT_EQ(rows("SELECT content, generatedByProfileId, generatedByProfileName FROM summary "
                 "WHERE kind = 'chapters'"),
            R"([{"timestamp":"00:00:00","title":"Opening"},)"
            R"({"timestamp":"00:00:04","title":"Friday"}]|p1|Work)");
  auto slot = summary_state().lock_slot();
  EXPECT_FALSE(slot->running);
}

TEST_F(ChapterRegeneration, AFailedCallAnswersItsSentenceAndKeepsTheChapters) {
  add_meeting("m1");
  server_.answer(testing::chat_error(500, "overloaded"));
  auto done =
      call("llm_regenerate_chapters", {{"meetingId", "m1"}}, llm_regenerate_chapters_command);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Couldn't reach the language model to regenerate chapters.");
  auto slot = summary_state().lock_slot();
  EXPECT_FALSE(slot->running);
}

} // namespace
} // namespace vorma::app::llm
