#include "app/mcp_bridge/host/activity_row.h"

#include <gtest/gtest.h>

#include "app/mcp_bridge/host/testing/bridge_host_fixture.h"

namespace vorma::app::mcp_bridge {
namespace {

using activity::ActivityReason;

struct RowCase {
  const char* what;
  BridgeRequest request;
  ActivityReason reason;
  std::string label;
  std::optional<std::string> meeting_id;
  std::int64_t input_chars;
  std::optional<std::string> details;
};

TEST(ActivityRecord, WhatEachRequestKindRecords) {
  const std::string long_query(300, 'q');
  const std::vector<RowCase> cases = {
      {"get-open-meeting with any arguments",
       {std::nullopt, msg::McpTool{"get-open-meeting", {{"x", 1}}}},
       ActivityReason::McpTool,
       "get-open-meeting",
       std::nullopt,
       7,
       "{}"},
      {"arguments null",
       {std::nullopt, msg::McpTool{"get-meeting", nullptr}},
       ActivityReason::McpTool,
       "get-meeting",
       std::nullopt,
       4,
       "{}"},
      {"unknown tool with three members",
       {std::nullopt, msg::McpTool{"list-meetings", {{"a", 1}, {"b", 2}, {"c", 3}}}},
       ActivityReason::McpTool,
       "list-meetings",
       std::nullopt,
       19,
       R"({"arguments":"<3 fields>"})"},
      {"prompt naming its meeting",
       {std::nullopt, msg::McpPrompt{"summarize-meeting", {{"meeting_id", "m1"}}}},
       ActivityReason::McpPrompt,
       "summarize-meeting",
       "m1",
       19,
       R"({"arguments":"<1 fields>"})"},
      {"search with a long query",
       {std::nullopt,
        msg::ReadTool{"search-transcripts",
                      {{"query", long_query}, {"limit", 5}, {"unique_by_meeting", true}}}},
       ActivityReason::McpTool,
       "search-transcripts",
       std::nullopt,
       347,
       R"({"limit":5,"query":")" + std::string(256, 'q') + R"(","unique_by_meeting":true})"},
      {"import-file of the owner",
       {std::nullopt, msg::McpTool{"import-file", {{"file_path", "/a/b.MP3"}}}},
       ActivityReason::McpImport,
       "import-file",
       std::nullopt,
       24,
       R"({"ext":"mp3"})"},
      {"import-file on the remote surface is a tool call",
       {std::nullopt, msg::RemoteTool{"import-file", {{"file_path", "/a/b.txt"}}, true}},
       ActivityReason::McpTool,
       "import-file",
       std::nullopt,
       24,
       R"({"ext":"other"})"},
      {"start import with a title",
       {std::nullopt, msg::StartImport{"/home/me/call.wav", "Weekly sync!"}},
       ActivityReason::McpImport,
       "import-file",
       std::nullopt,
       56,
       R"({"ext":"wav","title":"<12 chars>"})"},
      {"start import without a title",
       {std::nullopt, msg::StartImport{"/home/me/.wav", std::nullopt}},
       ActivityReason::McpImport,
       "import-file",
       std::nullopt,
       42,
       R"({"ext":"other","title":"<none>"})"},
      {"transcript resource",
       {std::nullopt, msg::McpResourceRead{"meeting://m7/transcript"}},
       ActivityReason::McpResourceRead,
       "meeting://m7/transcript",
       "m7",
       0,
       std::nullopt},
      {"recent resource",
       {std::nullopt, msg::McpResourceRead{"meeting://recent"}},
       ActivityReason::McpResourceRead,
       "meeting://recent",
       std::nullopt,
       0,
       std::nullopt},
      {"resource with no meeting id",
       {std::nullopt, msg::McpResourceRead{"meeting:///x"}},
       ActivityReason::McpResourceRead,
       "meeting:///x",
       std::nullopt,
       0,
       std::nullopt},
      {"resource list",
       {std::nullopt, msg::McpResourceList{}},
       ActivityReason::McpResourceList,
       "recent recordings",
       std::nullopt,
       0,
       std::nullopt},
      {"meeting_id that is no string hides meetingId",
       {std::nullopt, msg::McpTool{"get-meeting", {{"meeting_id", 5}, {"meetingId", "m2"}}}},
       ActivityReason::McpTool,
       "get-meeting",
       std::nullopt,
       33,
       R"({"meeting_id":5})"},
      {"meetingId when meeting_id is absent",
       {std::nullopt, msg::McpTool{"x", {{"meetingId", "m3"}}}},
       ActivityReason::McpTool,
       "x",
       "m3",
       18,
       R"({"arguments":"<1 fields>"})"},
  };
  for (const auto& c : cases) {
    const auto pending = open_activity(c.request);
    ASSERT_TRUE(pending) << c.what;
    const auto& entry = pending->entry;
    EXPECT_EQ(entry.kind, activity::ActivityKind::Mcp) << c.what;
    EXPECT_EQ(entry.reason, c.reason) << c.what;
    EXPECT_EQ(entry.label, c.label) << c.what;
    EXPECT_EQ(entry.meeting_id, c.meeting_id) << c.what;
    EXPECT_EQ(entry.input_chars, c.input_chars) << c.what;
    EXPECT_EQ(entry.details, c.details) << c.what;
    EXPECT_GT(entry.started_at, 0) << c.what;
  }
}

TEST(ActivityRecord, AListingHasNoRecord) {
  EXPECT_FALSE(open_activity({McpClient{"Claude", "1"}, msg::ListSurface{Mode::owner()}}));
}

struct ClientCase {
  const char* what;
  BridgeRequest request;
  std::optional<std::string> name;
  std::optional<std::string> version;
};

TEST(ActivityRecord, TheClientIsCorrectedByKind) {
  const Json args = Json::object();
  const McpClient claude{"Claude", "1.0"};
  const std::string long_name = std::string(299, 'a') + "\xC3\xA9"; // 300 characters
  const std::vector<ClientCase> cases = {
      {"local client", {claude, msg::McpTool{"get-meeting", args}}, "Claude", "1.0"},
      {"no client",
       {std::nullopt, msg::McpPrompt{"summarize-meeting", args}},
       std::nullopt,
       std::nullopt},
      {"a local client claiming the assistant's name",
       {McpClient{"vorma assistant", "2"}, msg::McpResourceList{}},
       "vorma assistant (self-reported)",
       "2"},
      {"library surface",
       {claude, msg::ReadTool{"get-meeting", args}},
       "vorma assistant",
       std::nullopt},
      {"remote client",
       {claude, msg::RemoteTool{"get-meeting", args, true}},
       "Claude (remote)",
       std::nullopt},
      {"remote without a client",
       {std::nullopt, msg::RemoteTool{"get-meeting", args, false}},
       "An app (remote)",
       std::nullopt},
      {"a long name is cut by characters",
       {McpClient{long_name, long_name}, msg::McpTool{"get-meeting", args}},
       std::string(256, 'a'),
       std::string(256, 'a')},
  };
  for (const auto& c : cases) {
    const auto pending = open_activity(c.request);
    ASSERT_TRUE(pending) << c.what;
    EXPECT_EQ(pending->extras.client_name, c.name) << c.what;
    EXPECT_EQ(pending->extras.client_version, c.version) << c.what;
  }
}

TEST(ActivityRecord, TheLabelIsCutTo256Characters) {
  const std::string uri = "meeting://" + std::string(300, 'x');
  const auto pending = open_activity({std::nullopt, msg::McpResourceRead{uri}});
  EXPECT_EQ(pending->entry.label, uri.substr(0, 256));
}

TEST(ActivityRecord, FinishingSetsTheOutcomeAndWholeMilliseconds) {
  const auto pending = open_activity({std::nullopt, msg::McpResourceList{}});
  const auto later = pending->opened + std::chrono::microseconds(2'999'700);
  const auto done = finished_entry(*pending, activity::ActivityOutcome::Error, later);
  EXPECT_EQ(done.outcome, activity::ActivityOutcome::Error);
  EXPECT_EQ(done.duration_ms, 2999);
  EXPECT_EQ(finished_entry(*pending, activity::ActivityOutcome::Ok, pending->opened).outcome,
            activity::ActivityOutcome::Ok);
}

class ActivityRowWrite : public testing::BridgeHostTest {};

TEST_F(ActivityRowWrite, OneRowThenTheActivityDomain) {
  const auto pending = open_activity(
      {McpClient{"Claude", "1.0"}, msg::McpTool{"get-meeting", {{"meeting_id", "m1"}}}});
  write_activity_row(app_, *pending, activity::ActivityOutcome::Error);
  EXPECT_EQ(rows("SELECT kind, reason, label, outcome, errorCode, meetingId, inputChars, details, "
                 "outputChars, clientName, clientVersion FROM activity"),
            R"(mcp|mcp-tool|get-meeting|error|NULL|m1|19|{"meeting_id":"m1"}|NULL|Claude|1.0)");
  EXPECT_EQ(events("db:invalidated"), (std::vector<std::string>{R"({"domains":["activity"]})"}));
}

TEST(ActivityRowWithoutState, NothingIsWrittenOrSent) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  write_activity_row(app, *open_activity({std::nullopt, msg::McpResourceList{}}),
                     activity::ActivityOutcome::Ok);
  EXPECT_TRUE(shell.emitted().empty());
}

} // namespace
} // namespace vorma::app::mcp_bridge
