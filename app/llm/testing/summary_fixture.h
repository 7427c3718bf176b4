// A fixture for the summary runs: a migrated library registered as the
// application state with a settings store whose summary profile points at a
// scripted model server on 127.0.0.1, an in-memory credential store, the
// summary state with the token sink's view of it, and helpers that add a
// meeting with a transcript, claim the slot, script a reply and read back the
// events and rows.
//
//   class Runs : public testing::SummaryTest {};
//   TEST_F(Runs, ...) {
//     add_meeting("m1");
//     reply({"## Overview\n", "- point"});
//     run_summary(app_, {.meeting_id = "m1", .run_token = claim("m1")});
//     EXPECT_EQ(summary_event_names(), (Names{"llm:started", "llm:token", ...}));
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/blocking.h"
#include "app/llm/streaming_tokens.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/summarization_state.h"
#include "app/llm/testing/piece_server.h"
#include "app/settings/secret_store.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/credentials/testing/memory_store.h"

namespace vorma::app::llm::testing {

// The token sink's view of the summary state, as the summaries service
// registers it. `on_append` runs after each append, outside the slot lock, on
// the streaming thread: a test cancels or displaces a run mid-stream there.
class StateSummaryRuns final : public SummaryRuns {
public:
  explicit StateSummaryRuns(std::shared_ptr<SummarizationState> state) : state_(std::move(state)) {}
  bool append_if_current(std::uint64_t run_id, std::string_view piece) override {
    const bool appended = state_->append_if_current(run_id, piece);
    if (on_append) on_append(run_id, piece);
    return appended;
  }
  std::function<void(std::uint64_t run_id, std::string_view piece)> on_append;

private:
  std::shared_ptr<SummarizationState> state_;
};

// One streamed answer of an OpenAI-compatible server: each text a content
// delta, then the finish reason ("stop", or "length" for a cut-off reply).
// `data_field` starts each event line: "data:" for a server that writes no
// space after the colon.
inline Script chat_reply(const std::vector<std::string>& pieces,
                         std::string_view finish_reason = "stop",
                         std::string_view data_field = "data: ") {
  Script script;
  auto event = [&](const nlohmann::json& body) {
    return std::string(data_field) + body.dump() + "\n\n";
  };
  for (const auto& text : pieces)
    script.pieces.push_back({event({{"choices", {{{"delta", {{"content", text}}}}}}})});
  script.pieces.push_back({event(
      {{"choices", {{{"delta", nlohmann::json::object()}, {"finish_reason", finish_reason}}}}})});
  script.pieces.push_back({std::string(data_field) + "[DONE]\n\n"});
  return script;
}

// An error answer: `status` with an OpenAI-style error body.
inline Script chat_error(int status, std::string_view message) {
  Script script;
  script.status = status;
  script.headers = {"Content-Type: application/json"};
  script.pieces.push_back({nlohmann::json{{"error", {{"message", message}}}}.dump()});
  return script;
}

class SummaryTest : public commands::testing::LibraryCommandTest {
protected:
  using Names = std::vector<std::string>;

  void SetUp() override {
    LibraryCommandTest::SetUp();
    settings::Settings first = settings::default_settings();
    first.llm.profiles = {profile()};
    first.llm.summary_profile_id = profile().id;
    // No metadata call unless a test asks for one.
    first.generate_chapters = false;
    first.generate_action_points = false;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
    state_->secrets = std::make_shared<settings::SecretStore>(credentials_);
    app_.manage<SummaryRuns>(runs_);
  }
  // Detached work (post-work marks, cards) ends before the handle it borrows goes.
  void TearDown() override {
    runtime_.shutdown();
    LibraryCommandTest::TearDown();
  }

  SummarizationState& summary_state() { return *state_->summary_queue; }

  // The profile "p1" "Work" of kind custom, sent to the scripted server.
  settings::LlmProfile profile(std::string id = "p1", std::string name = "Work") const {
    return settings::LlmProfile{std::move(id), std::move(name), settings::LlmProviderKind::Custom,
                                "m", server_.base() + "/v1"};
  }

  void edit_settings(const std::function<void(settings::Settings&)>& edit) {
    auto changed = state_->settings->update_with([&](const settings::Settings& current) {
      settings::Settings next = current;
      edit(next);
      return Result<settings::Settings>(std::move(next));
    });
    ASSERT_TRUE(changed) << changed.error().message;
  }

  // An ended meeting with one transcript line and a title a generated one
  // may not replace (no metadata call for the title). `extra_columns` and
  // `extra_values` add columns ("summaryPromptId", "'x'").
  void add_meeting(const std::string& id, const std::string& extra_columns = "",
                   const std::string& extra_values = "") {
    exec("INSERT INTO meeting (id, startedAt, endedAt, state, title, humanTitle" + extra_columns +
         ") VALUES ('" + id + "', 1700000000, 1700000600, 'ended', 'Planning', 'Planning'" +
         extra_values + ")");
    exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
         "VALUES ('" +
         id + "-s1', '" + id + "', 'microphone', 'We ship on Friday.', 4, 6, 1)");
  }

  // Claims the free slot for `meeting_id`, as the callers of a run do.
  std::uint64_t claim(const std::string& meeting_id,
                      SummaryTrigger trigger = SummaryTrigger::Manual) {
    auto token = claim_summarize_slot(summary_state(), meeting_id, false, trigger);
    EXPECT_TRUE(token.has_value()) << "the slot was taken";
    return token.value_or(0);
  }

  void reply(const std::vector<std::string>& pieces, std::string_view finish_reason = "stop") {
    server_.answer(chat_reply(pieces, finish_reason));
  }

  // Waits until the runtime's one blocking thread has run everything queued so far.
  void drain() {
    auto done = run_blocking(app_, std::function<Status()>([] { return Status{}; }));
    ASSERT_TRUE(done) << done.error().message;
  }

  // The summary events sent so far as "<event> <payload>", in order: "llm:*"
  // and "db:invalidated" but for the activity log's own (one per model call).
  Names summary_events() const {
    Names out;
    for (const auto& e : shell_.emitted())
      if (is_summary_event(e)) out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  Names summary_event_names() const {
    Names out;
    for (const auto& e : shell_.emitted())
      if (is_summary_event(e)) out.push_back(e.event);
    return out;
  }
  // The payloads of one event, as compact JSON.
  Names payloads(std::string_view event) const {
    Names out;
    for (const auto& e : shell_.emitted())
      if (e.event == event) out.push_back(e.payload.dump());
    return out;
  }

  // content|profile id|profile name|prompt id|prompt name|cutOff of the notes rows.
  std::string notes_rows() {
    return rows("SELECT content, generatedByProfileId, generatedByProfileName, "
                "generatedByPromptId, generatedByPromptName, cutOff FROM summary "
                "WHERE kind = 'notes' ORDER BY createdAt");
  }

  // The messages of the `index`th request the server received.
  nlohmann::json sent_messages(std::size_t index = 0) const {
    const auto requests = server_.requests();
    if (index >= requests.size()) return nullptr;
    const auto body = nlohmann::json::parse(requests[index].body, nullptr, false);
    return body.is_object() && body.contains("messages") ? body["messages"] : nlohmann::json();
  }
  // The task text of that request: what follows the task marker of its user message.
  std::string sent_task(std::size_t index = 0) const {
    const auto messages = sent_messages(index);
    if (!messages.is_array() || messages.size() < 2) return "<no request>";
    const std::string user = messages[1].value("content", "");
    constexpr std::string_view marker = "\n\n--- Your task ---\n";
    const auto at = user.find(marker);
    return at == std::string::npos ? "<no task marker>" : user.substr(at + marker.size());
  }

  static bool is_summary_event(const shell::testing::FakeShell::Emitted& e) {
    if (e.event.starts_with("llm:")) return true;
    return e.event == "db:invalidated" && e.payload.dump() != R"({"domains":["activity"]})";
  }

  PieceServer server_;
  std::shared_ptr<credentials::testing::MemoryCredentialStore> credentials_ =
      std::make_shared<credentials::testing::MemoryCredentialStore>();
  std::shared_ptr<StateSummaryRuns> runs_ =
      std::make_shared<StateSummaryRuns>(state_->summary_queue);
};

} // namespace vorma::app::llm::testing
