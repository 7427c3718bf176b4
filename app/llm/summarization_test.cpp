#include "app/llm/summarization.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/llm/structured_prompt.h"
#include "app/llm/testing/local_model_fixture.h"
#include "app/llm/testing/summary_fixture.h"
#include "app/recording/signals.h"
#include "app/settings/secret_store.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::llm {
namespace {

using testing::SummaryTest;
using Names = std::vector<std::string>;

constexpr std::string_view kRunTarget = "vorma_app::llm::summarization";

bool logged(const vorma::testing::LogCapture& logs, log::Level level, std::string_view text) {
  for (const auto& line : logs.lines())
    if (line.level == level && line.target == kRunTarget &&
        line.message.find(text) != std::string::npos)
      return true;
  return false;
}

bool any_error_logged(const vorma::testing::LogCapture& logs) {
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Error && line.target == kRunTarget) return true;
  return false;
}

TEST(SummaryPrompts, KeepTheirExactTexts) {
  EXPECT_EQ(builtin_summary_prompt().body.size(), 1422u);
  EXPECT_EQ(summary_guard_prompt().size(), 330u);
  EXPECT_EQ(builtin_summary_prompt().id, "builtin-summary");
  EXPECT_EQ(builtin_summary_prompt().name, "Default");
  EXPECT_TRUE(builtin_summary_prompt().body.starts_with("You are an expert meeting note-taker."));
  EXPECT_TRUE(builtin_summary_prompt().body.ends_with("before closing the summary."));
  EXPECT_TRUE(summary_guard_prompt().ends_with("tells you what to produce."));
}

TEST(SummaryProfiles, AreResolvedExplicitThenMeetingThenSettings) {
  settings::LlmSettings llm;
  llm.profiles = {{"a", "A", settings::LlmProviderKind::Custom, "m", "http://127.0.0.1:9/v1"},
                  {"b", "B", settings::LlmProviderKind::Custom, "m", "http://127.0.0.1:9/v1"}};
  llm.summary_profile_id = "b";
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> explicit_id, meeting_id, settings_id;
    std::string expected; // a profile id, or the error text
  } cases[] = {
      {"a", "b", "b", "a"},
      {"gone", "a", "a", "That model is no longer configured. Pick another in Settings → LLMs."},
      {none, "a", "b", "a"},
      {none, "gone", "b", "b"},
      {none, "gone", "gone", "No summary model is configured. Pick one in Settings → Summaries."},
      {none, none, none, "No summary model is configured. Pick one in Settings → Summaries."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    llm.summary_profile_id = c.settings_id;
    auto profile = resolve_summary_profile(llm, c.explicit_id, c.meeting_id);
    EXPECT_EQ(profile ? profile->id : profile.error().message, c.expected);
  }
}

class SummaryRun : public SummaryTest {
protected:
  bool run(const std::string& meeting_id, SummaryTrigger trigger = SummaryTrigger::Manual,
           std::optional<std::string> profile_id = std::nullopt,
           std::optional<std::string> prompt_id = std::nullopt) {
    return run_summary(app_, RunRequest{.meeting_id = meeting_id,
                                        .profile_id = std::move(profile_id),
                                        .prompt_id = std::move(prompt_id),
                                        .run_token = claim(meeting_id, trigger),
                                        .trigger = trigger});
  }
  bool slot_is_free() { return !summary_state().lock_slot()->running; }

  vorma::testing::LogCapture logs_;
};

TEST_F(SummaryRun, StreamsStoresAndCompletesInOrder) {
  add_meeting("m1");
  reply({"## Overview\n", "- We ship on Friday."});
  EXPECT_TRUE(run("m1"));

  EXPECT_EQ(
      summary_events(),
      (Names{R"(llm:started {"meetingId":"m1","metadataOnly":false})",
             R"(llm:token {"meetingId":"m1","token":"## Overview\n"})",
             R"(llm:token {"meetingId":"m1","token":"- We ship on Friday."})",
             R"(db:invalidated {"domains":["summary"]})", R"(llm:complete {"meetingId":"m1"})"}));
  EXPECT_EQ(notes_rows(), "## Overview\n- We ship on Friday.|p1|Work|builtin-summary|Default|NULL");
  EXPECT_TRUE(slot_is_free());
  drain();
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready"), "m1") << "the post work is done";

  // The request: the guard, then the meeting text followed by the task.
  const auto messages = sent_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(messages[0]["content"], std::string(summary_guard_prompt()));
  EXPECT_EQ(messages[1]["role"], "user");
  const std::string user = messages[1]["content"];
  EXPECT_TRUE(user.starts_with("Started: ")) << user;
  EXPECT_NE(user.find("Microphone: We ship on Friday."), std::string::npos) << user;
  EXPECT_EQ(sent_task(), builtin_summary_prompt().body);
}

TEST_F(SummaryRun, StoresTheNotesOfAServerWithOrWithoutASpaceAfterDataColon) {
  const std::pair<std::string, std::string> servers[] = {{"m1", "data: "}, {"m2", "data:"}};
  for (const auto& [id, data_field] : servers) {
    SCOPED_TRACE(data_field);
    add_meeting(id);
    server_.answer(testing::chat_reply({"## Plan\n", "- We ship on Friday."}, "stop", data_field));
    EXPECT_TRUE(run(id));
    EXPECT_EQ(rows("SELECT content FROM summary WHERE meetingId = '" + id + "'"),
              "## Plan\n- We ship on Friday.");
  }
  EXPECT_EQ(payloads("llm:error"), Names{});
}

// Local servers that frame their event streams oddly: one labels it
// application/json, one ends each event with a single line feed and sends a
// line that is not JSON among them.
TEST_F(SummaryRun, StoresTheNotesOfOddlyFramedStreams) {
  testing::Script labelled_json = testing::chat_reply({"## Plan\n", "- We ship on Friday."});
  labelled_json.headers = {"Content-Type: application/json"};
  testing::Script single_line_feeds = testing::chat_reply({"## Plan\n", "- We ship on Friday."});
  for (auto& piece : single_line_feeds.pieces)
    piece.bytes.pop_back();
  single_line_feeds.pieces.insert(single_line_feeds.pieces.begin() + 1, {"data: keep-alive\n"});
  const std::pair<std::string, testing::Script> servers[] = {{"m1", labelled_json},
                                                             {"m2", single_line_feeds}};
  for (const auto& [id, script] : servers) {
    SCOPED_TRACE(id);
    add_meeting(id);
    server_.answer(script);
    EXPECT_TRUE(run(id));
    EXPECT_EQ(rows("SELECT content FROM summary WHERE meetingId = '" + id + "'"),
              "## Plan\n- We ship on Friday.");
  }
  EXPECT_EQ(payloads("llm:error"), Names{});
}

TEST_F(SummaryRun, AnAnswerWithALinePastTheLimitFailsAndKeepsTheStoredNotes) {
  add_meeting("m1");
  reply({"## Kept"});
  EXPECT_TRUE(run("m1"));
  server_.answer({.pieces = {{"data: " + std::string(std::size_t{5} << 20, 'x')}},
                  .end = testing::End::Close});
  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(payloads("llm:error"),
            (Names{R"({"meetingId":"m1","error":"Stream read error: the server sent a line )"
                   R"(longer than 4 MiB."})"}));
  EXPECT_EQ(rows("SELECT content FROM summary WHERE kind = 'notes'"), "## Kept");
  EXPECT_TRUE(slot_is_free());
}

TEST_F(SummaryRun, StoresARowWithANewIdAndTheTimeOfStoring) {
  add_meeting("m1");
  add_meeting("m2");
  reply({"Notes"});
  const double before = now_seconds();
  ASSERT_TRUE(run("m1"));
  ASSERT_TRUE(run("m2"));
  const std::string ids = rows("SELECT id FROM summary ORDER BY meetingId");
  ASSERT_EQ(ids.size(), 36u * 2 + 1) << ids;
  EXPECT_NE(ids.substr(0, 36), ids.substr(37));
  EXPECT_EQ(ids[14], '4') << "a UUID version 4";
  EXPECT_EQ(rows("SELECT COUNT(*) FROM summary WHERE createdAt >= " + std::to_string(before - 1)),
            "2");
}

TEST_F(SummaryRun, CleansTheReplyBeforeStoringIt) {
  struct Case {
    std::vector<std::string> pieces;
    std::string finish;
    std::string stored; // content|cutOff, or the "llm:error" text
  } cases[] = {
      {{"```markdown\n## Plan\n- ship\n```"}, "stop", "## Plan\n- ship|NULL"},
      {{"```\n", "## Plan\n", "```"}, "stop", "## Plan|NULL"},
      {{"```json\n{\"a\": 1}\n```"}, "stop", "```json\n{\"a\": 1}\n```|NULL"},
      {{"```MD\n## Plan\n- half"}, "length", "## Plan\n- half|1"},
      {{"```md\n## Plan\n- half"}, "stop", "```md\n## Plan\n- half|NULL"},
      {{"<think>weighing</think>\n\n  ## Plan  \n"}, "stop", "## Plan|NULL"},
      {{"## Plan\n- half"}, "length", "## Plan\n- half|1"},
      {{"```\n```"},
       "stop",
       "“Work” returned an empty summary. Try again, or pick a different model in Settings → "
       "LLMs."},
      {{" \n\t "},
       "stop",
       "“Work” returned an empty summary. Try again, or pick a different model in Settings → "
       "LLMs."},
      {{"<think>only thoughts</think>"},
       "stop",
       "“Work” returned an empty summary. Try again, or pick a different model in Settings → "
       "LLMs."},
      {{"<think>only thoughts</think>"},
       "length",
       "“Work” ran out of room before writing a summary. Pick a different model in Settings → "
       "LLMs."},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "m" + std::to_string(++n);
    SCOPED_TRACE(id + ": " + c.pieces.front());
    add_meeting(id);
    reply(c.pieces, c.finish);
    const bool stored = run(id);
    const std::string row =
        rows("SELECT content, cutOff FROM summary WHERE meetingId = '" + id + "'");
    const auto errors = payloads("llm:error");
    const bool failed =
        !errors.empty() && errors.back().find("\"" + id + "\"") != std::string::npos;
    EXPECT_EQ(stored, !failed);
    EXPECT_EQ(stored ? row : nlohmann::json::parse(errors.back())["error"].get<std::string>(),
              c.stored);
    EXPECT_TRUE(slot_is_free());
  }
  EXPECT_TRUE(
      logged(logs_, log::Level::Error, "Empty summary for m8 from profile p1 (7 raw bytes)"));
  EXPECT_TRUE(logged(logs_, log::Level::Warn, "Summary for m4 was cut off; keeping it, marked"));
}

TEST_F(SummaryRun, ChoosesThePromptWithItsFallbacks) {
  edit_settings([](settings::Settings& s) {
    using settings::PromptKind;
    s.llm.prompts = {{"p-set", "Settings prompt", "Settings task", PromptKind::Summary},
                     {"p-meet", "Meeting prompt", "Meeting task", PromptKind::Summary},
                     {"p-dict", "Clean-up", "Clean-up task", PromptKind::DictationCleanup},
                     {"p-blank", "Blank", " \n\t ", PromptKind::Summary}};
    s.llm.summary_prompt_id = "p-set";
  });
  const std::string builtin = builtin_summary_prompt().body;
  struct Case {
    std::optional<std::string> explicit_id;
    std::string meeting_prompt; // SQL value of summaryPromptId
    std::string provenance;     // prompt id|prompt name
    std::string task;
  } cases[] = {
      {"gone", "'p-meet'", "p-meet|Meeting prompt", "Meeting task"},
      {"gone", "'gone'", "p-set|Settings prompt", "Settings task"},
      {std::nullopt, "NULL", "p-set|Settings prompt", "Settings task"},
      {"p-dict", "'p-dict'", "p-set|Settings prompt", "Settings task"},
      {"builtin-summary", "'p-meet'", "builtin-summary|Default", builtin},
      {"p-blank", "NULL", "p-blank|Blank", builtin},
  };
  reply({"Notes"});
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "m" + std::to_string(++n);
    SCOPED_TRACE(id);
    add_meeting(id, ", summaryPromptId", ", " + c.meeting_prompt);
    ASSERT_TRUE(run(id, SummaryTrigger::Manual, std::nullopt, c.explicit_id));
    EXPECT_EQ(rows("SELECT generatedByPromptId, generatedByPromptName FROM summary WHERE "
                   "meetingId = '" +
                   id + "'"),
              c.provenance);
    EXPECT_EQ(sent_task(n - 1), c.task);
  }

  // With no prompt anywhere (or only gone ones) the built-in prompt is used.
  edit_settings([](settings::Settings& s) { s.llm.summary_prompt_id = "gone"; });
  add_meeting("m-last");
  ASSERT_TRUE(run("m-last", SummaryTrigger::Manual, std::nullopt, "p-dict"));
  EXPECT_EQ(rows("SELECT generatedByPromptId FROM summary WHERE meetingId = 'm-last'"),
            "builtin-summary");
}

TEST_F(SummaryRun, UsesTheMeetingsOwnProfile) {
  edit_settings([this](settings::Settings& s) { s.llm.profiles.push_back(profile("p2", "Home")); });
  add_meeting("m1", ", summaryProfileId", ", 'p2'");
  reply({"Notes"});
  ASSERT_TRUE(run("m1"));
  EXPECT_EQ(notes_rows(), "Notes|p2|Home|builtin-summary|Default|NULL");
}

TEST_F(SummaryRun, AsksTheMetadataRunForTheSettingsKeysAndAReplaceableTitle) {
  reply({"Notes"});
  edit_settings([](settings::Settings& s) { s.generate_chapters = true; });
  add_meeting("m1"); // named by the user: no title asked for
  ASSERT_TRUE(run("m1"));
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(sent_task(1), metadata_instruction({.chapters = true}));

  edit_settings([](settings::Settings& s) {
    s.generate_chapters = false;
    s.generate_action_points = true;
  });
  exec("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('m2', 1, 2, 'ended')");
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
       "VALUES ('m2-s1', 'm2', 'microphone', 'Hello.', 0, 1, 1)");
  ASSERT_TRUE(run("m2"));
  ASSERT_EQ(server_.requests().size(), 4u);
  EXPECT_EQ(sent_task(3), metadata_instruction({.title = true, .action_points = true}));
}

TEST_F(SummaryRun, AProfileThatCannotBeResolvedFailsBeforeAnyCall) {
  add_meeting("m1");
  add_meeting("m2");
  EXPECT_FALSE(run("m1", SummaryTrigger::Manual, "gone"));
  edit_settings([](settings::Settings& s) { s.llm.summary_profile_id.reset(); });
  EXPECT_FALSE(run("m2"));

  EXPECT_EQ(
      payloads("llm:error"),
      (Names{
          R"({"meetingId":"m1","error":"That model is no longer configured. Pick another in Settings → LLMs."})",
          R"({"meetingId":"m2","error":"No summary model is configured. Pick one in Settings → Summaries."})"}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(notes_rows(), "");
  EXPECT_TRUE(slot_is_free());
  EXPECT_FALSE(any_error_logged(logs_));
  drain();
  EXPECT_EQ(rows("SELECT meetingId FROM sync_ready ORDER BY meetingId"), "m1;m2");
}

TEST_F(SummaryRun, AFailedModelCallIsReportedAndLogged) {
  add_meeting("m1");
  server_.answer(testing::chat_error(500, "overloaded"));
  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(payloads("llm:error"),
            (Names{R"json({"meetingId":"m1","error":"overloaded (500)"})json"}));
  EXPECT_TRUE(
      logged(logs_, log::Level::Error, "Summarization error for meeting m1: overloaded (500)"));
  EXPECT_EQ(notes_rows(), "");
  EXPECT_TRUE(slot_is_free());
}

TEST_F(SummaryRun, NotesThatCannotBeStoredEndTheRunWithTheSavingText) {
  add_meeting("m1");
  exec("CREATE TRIGGER refuse_notes BEFORE INSERT ON summary "
       "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  reply({"Notes"});
  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(
      summary_events(),
      (Names{
          R"(llm:started {"meetingId":"m1","metadataOnly":false})",
          R"(llm:token {"meetingId":"m1","token":"Notes"})",
          R"(llm:error {"meetingId":"m1","error":"The summary could not be saved. Check that there is free disk space and try again."})"}));
  EXPECT_TRUE(logged(logs_, log::Level::Error, "Failed to persist summary for m1: "));
  EXPECT_TRUE(logged(logs_, log::Level::Error, "disk is full"));
  EXPECT_TRUE(slot_is_free());
}

TEST_F(SummaryRun, ASetUpProblemOfTheBackEndIsReportedWithoutAnErrorLine) {
  // An Ollama profile without a model: the back end's "No …" sentence.
  edit_settings([this](settings::Settings& s) {
    s.llm.profiles = {
        {"o1", "Ollama", settings::LlmProviderKind::Ollama, std::nullopt, server_.base() + "/v1"}};
    s.llm.summary_profile_id = "o1";
  });
  add_meeting("m1");
  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(
      payloads("llm:error"),
      (Names{
          R"({"meetingId":"m1","error":"No model specified for “Ollama”. Enter an Ollama model name in Settings → LLMs."})"}));
  EXPECT_FALSE(any_error_logged(logs_));
}

TEST_F(SummaryRun, ACancelWhileStreamingStoresAndReportsNothing) {
  add_meeting("m1");
  testing::Script script = testing::chat_reply({"## Overview\n"});
  script.pieces.resize(1); // the first piece, then nothing until the client hangs up
  script.end = testing::End::Hang;
  server_.answer(script);
  runs_->on_append = [this](std::uint64_t, std::string_view) { summary_state().release_task(); };

  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(summary_event_names(), (Names{"llm:started", "llm:token"}));
  EXPECT_EQ(notes_rows(), "");
  EXPECT_TRUE(logged(logs_, log::Level::Info, "Summarization cancelled for meeting m1"));
  EXPECT_FALSE(slot_is_free()) << "whoever cancels takes the run out of the slot";
}

TEST_F(SummaryRun, ARunDisplacedWhileStreamingDropsItsTokensAndItsReply) {
  add_meeting("m1");
  reply({"first ", "second"});
  std::uint64_t newer = 0;
  runs_->on_append = [&](std::uint64_t, std::string_view) {
    if (newer != 0) return;
    auto slot = summary_state().lock_slot();
    slot->running = summary_state().new_run_record("m2", false, SummaryTrigger::Manual);
    newer = slot->running->run_token;
  };

  EXPECT_FALSE(run("m1"));
  EXPECT_EQ(summary_events(), (Names{R"(llm:started {"meetingId":"m1","metadataOnly":false})",
                                     R"(llm:token {"meetingId":"m1","token":"first "})"}));
  EXPECT_EQ(notes_rows(), "");
  EXPECT_TRUE(logged(logs_, log::Level::Info,
                     "Discarding completed summary for m1 — displaced during streaming"));
  auto slot = summary_state().lock_slot();
  ASSERT_TRUE(slot->running);
  EXPECT_EQ(slot->running->run_token, newer);
  EXPECT_EQ(slot->running->in_flight_text, "") << "nothing of the older run reached the newer one";
}

TEST_F(SummaryRun, ARunDisplacedBeforeStreamingCallsNoModel) {
  add_meeting("m1");
  const std::uint64_t token = claim("m1");
  summary_state().lock_slot()->running.reset(); // taken out before it streams
  EXPECT_FALSE(run_summary(app_, RunRequest{.meeting_id = "m1", .run_token = token}));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(summary_event_names(), (Names{"llm:started"}));
  EXPECT_TRUE(logged(logs_, log::Level::Info,
                     "Summarization for m1 displaced before it started streaming"));
}

TEST_F(SummaryRun, RecordsTheCallUnderTheTriggersActivityReason) {
  reply({"Notes"});
  const std::pair<SummaryTrigger, std::string> cases[] = {
      {SummaryTrigger::Manual, "summary-manual"}, {SummaryTrigger::Automatic, "summary-auto"},
      {SummaryTrigger::Queued, "summary-queued"}, {SummaryTrigger::QueuedManual, "summary-manual"},
      {SummaryTrigger::Retry, "summary-manual"},
  };
  std::string expected;
  int n = 0;
  for (const auto& [trigger, reason] : cases) {
    const std::string id = "m" + std::to_string(++n);
    add_meeting(id);
    ASSERT_TRUE(run(id, trigger)) << reason;
    expected += (expected.empty() ? "" : ";") + id + "|" + reason;
  }
  EXPECT_EQ(rows("SELECT meetingId, reason FROM activity WHERE kind = 'llm' ORDER BY id"),
            expected);
}

TEST_F(SummaryRun, AFailedAutomaticRunShowsTheFailureCardAndAManualOneDoesNot) {
  struct Cards final : recording::SignalServices {
    std::mutex mutex;
    std::vector<std::string> shown;
    bool show_notification(const recording::NotificationCard& card, bool) override {
      std::lock_guard lock(mutex);
      shown.push_back(card.meeting_id.value_or("?"));
      return true;
    }
  };
  auto cards = std::make_shared<Cards>();
  app_.manage<recording::SignalServices>(cards);
  edit_settings([](settings::Settings& s) { s.llm.summary_profile_id.reset(); });
  add_meeting("m1");
  add_meeting("m2");
  EXPECT_FALSE(run("m1", SummaryTrigger::Manual));
  EXPECT_FALSE(run("m2", SummaryTrigger::Automatic));
  drain();
  EXPECT_EQ(summary_event_names(), (Names{"llm:started", "llm:error", "llm:started", "llm:error"}));
  std::lock_guard lock(cards->mutex);
  EXPECT_EQ(cards->shown, (Names{"m2"}));
}

// The built-in model cannot start while a recording is live: the run ends
// with the loading text and, as for every "still loading", no error line.
class LocalSummaryRun : public testing::LocalModelTest {
protected:
  void SetUp() override {
    LocalModelTest::SetUp();
    settings::Settings first = settings::default_settings(); // the built-in profile
    first.generate_chapters = false;
    first.generate_action_points = false;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
    state_->secrets = std::make_shared<settings::SecretStore>(
        std::make_shared<credentials::testing::MemoryCredentialStore>());
  }
};

TEST_F(LocalSummaryRun, TheLocalModelYieldingToARecordingEndsTheRunWithTheLoadingText) {
  install();
  go_live("m-live");
  exec("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES "
       "('m-live', 1, NULL, 'recording'), ('m1', 1700000000, 1700000600, 'ended')");
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
       "VALUES ('s1', 'm1', 'microphone', 'Hello.', 1, 2, 1)");
  auto token = claim_summarize_slot(*state_->summary_queue, "m1", false, SummaryTrigger::Automatic);
  ASSERT_TRUE(token);
  EXPECT_FALSE(run_summary(
      app_,
      RunRequest{.meeting_id = "m1", .run_token = *token, .trigger = SummaryTrigger::Automatic}));
  std::vector<std::string> errors;
  for (const auto& e : shell_.emitted())
    if (e.event == "llm:error") errors.push_back(e.payload.dump());
  EXPECT_EQ(
      errors,
      (Names{
          R"({"meetingId":"m1","error":"Local LLM is still loading the model. Please wait a moment."})"}));
  EXPECT_FALSE(any_error_logged(logs_));
  drain_blocking();
  EXPECT_TRUE(starts().empty());
}

} // namespace
} // namespace vorma::app::llm
