#include <string>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {
namespace {

class OpenMeeting : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, title, startedAt, state) VALUES "
         "('a', 'Recorded', 100, 'recording'), ('b', 'Viewed', 50, 'ended');"
         "INSERT INTO meeting (id, title, startedAt, state, agentWorkspaceId) VALUES "
         "('private', 'Private', 10, 'recording', 'none')");
  }

  Json open(std::optional<std::string> recording, std::optional<std::string> viewed,
            McpSurface surface = McpSurface::Owner) {
    ReadToolContext context;
    context.surface = surface;
    context.live.active_meeting_id = std::move(recording);
    context.live.viewed_meeting_id = std::move(viewed);
    auto outcome = get_open_meeting_entry(pool(), context, Json::parse(R"({"ignored": 1})"));
    auto* result = std::get_if<ToolResult>(&outcome.value);
    if (!result || !result->structured) {
      ADD_FAILURE() << "not a structured result";
      return Json::object();
    }
    return *result->structured;
  }

  // "live|meeting id" of the answer ("false|null" when there is no meeting).
  std::string shown(const Json& answer) {
    EXPECT_EQ(answer["appRunning"], true);
    const Json& meeting = answer["meeting"];
    return std::string(answer["live"] ? "true" : "false") + "|" +
           (meeting.is_null() ? std::string("null") : meeting["id"].get<std::string>());
  }
};

TEST_F(OpenMeeting, TheRecordingWinsOverTheViewedMeeting) {
  Json recorded = open("a", "b");
  EXPECT_EQ(shown(recorded), "true|a");
  EXPECT_EQ(recorded["meeting"]["title"], "Recorded");
  EXPECT_EQ(shown(open(std::nullopt, "b")), "false|b");
  EXPECT_EQ(shown(open(std::nullopt, std::nullopt)), "false|null");
  EXPECT_EQ(shown(open(std::nullopt, "gone")), "false|null");
}

TEST_F(OpenMeeting, AHiddenRecordingIsNotReplacedByTheViewedMeeting) {
  EXPECT_EQ(shown(open("private", "b", McpSurface::Library)), "false|null");
  EXPECT_EQ(shown(open("private", "b", McpSurface::Remote)), "true|private");
  EXPECT_EQ(shown(open(std::nullopt, "private", McpSurface::Library)), "false|null");
  EXPECT_EQ(shown(open(std::nullopt, "b", McpSurface::Library)), "false|b");
}

} // namespace
} // namespace vorma::app::mcp_server
