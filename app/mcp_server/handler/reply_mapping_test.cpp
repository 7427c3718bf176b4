#include "app/mcp_server/handler/reply_mapping.h"

#include <gtest/gtest.h>

#include "app/mcp_server/handler/testing/handler_fixture.h"
#include "app/mcp_server/protocol/internal/rpc_message.h"
#include "app/text/data_block.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::McpReply;
using mcp_bridge::Mode;
namespace reply = mcp_bridge::reply;

const Json kMeeting = Json::parse(R"({"title":"Plan","id":"m1"})");
const std::string kMeetingCompact = R"({"id":"m1","title":"Plan"})";

Json text_result(std::string_view text, bool is_error) {
  return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

Json fenced_result(std::string_view compact) {
  return text_result(text::library_result_block(compact), false);
}

RpcResult map_on(const Mode& mode, const ToolCallOutcome& outcome, std::string_view tool) {
  mcp_bridge::BridgeContext context(std::nullopt, mode, testing::small_surface(mode));
  return map_bridge_reply(outcome, mode, tool, context);
}

TEST(ReplyMapping, RepliesBecomeToolResultsBySurfaceAndReadOnlyHint) {
  struct Case {
    const char* what;
    Mode mode;
    McpReply reply;
    const char* tool;
    Json expected;
  };
  const std::vector<Case> cases = {
      // A client that hands only `content` to its model must see the data too.
      {"owner read tool",
       Mode::owner(),
       reply::Structured{kMeeting},
       "get-meeting",
       {{"content", Json::array({{{"type", "text"}, {"text", kMeetingCompact}}})},
        {"structuredContent", kMeeting},
        {"isError", false}}},
      {"owner write tool",
       Mode::owner(),
       reply::Structured{kMeeting},
       "update-meeting",
       {{"content", Json::array({{{"type", "text"}, {"text", kMeetingCompact}}})},
        {"structuredContent", kMeeting},
        {"isError", false}}},
      {"remote write tool", Mode::remote(true), reply::Structured{kMeeting}, "update-meeting",
       fenced_result(kMeetingCompact)},
      {"unknown tool off the owner's surface", Mode::library(), reply::Structured{kMeeting},
       "no-such-tool", fenced_result(kMeetingCompact)},
      {"text", Mode::library(), reply::Text{"Fine.", false}, "get-meeting",
       text_result("Fine.", false)},
      {"text error", Mode::owner(), reply::Text{"Meeting not found: x", true}, "get-meeting",
       text_result("Meeting not found: x", true)},
  };
  for (const auto& c : cases) {
    const auto result = map_on(c.mode, c.reply, c.tool);
    ASSERT_TRUE(result) << c.what << ": " << result.error().message;
    EXPECT_EQ(*result, c.expected) << c.what;
  }
}

TEST(ReplyMapping, RepliesThatAreNoToolResultBecomeInternalErrors) {
  struct Case {
    Mode mode;
    McpReply reply;
    const char* tool;
    std::string message_start;
  };
  const std::vector<Case> cases = {
      {Mode::library(), reply::Structured{kMeeting}, "get-meeting", "Unexpected reply from vorma."},
      {Mode::remote(true), reply::Structured{kMeeting}, "find-meetings",
       "Unexpected reply from vorma."},
      {Mode::owner(), reply::Failed{"Turned off in vorma's settings."}, "get-meeting",
       "Turned off in vorma's settings."},
      {Mode::owner(), reply::NotFound{"gone"}, "get-meeting", "unexpected bridge reply: "},
      {Mode::owner(), reply::Prompt{"text", std::nullopt}, "get-meeting",
       "unexpected bridge reply: "},
      {Mode::owner(), reply::ResourceList{}, "get-meeting", "unexpected bridge reply: "},
  };
  for (const auto& c : cases) {
    const auto result = map_on(c.mode, c.reply, c.tool);
    ASSERT_FALSE(result) << c.message_start;
    EXPECT_EQ(result.error().code, -32603);
    EXPECT_TRUE(result.error().message.starts_with(c.message_start)) << result.error().message;
    if (c.message_start.ends_with(": ")) {
      EXPECT_GT(result.error().message.size(), c.message_start.size());
    }
  }
}

TEST(ReplyMapping, WithoutTheApplicationTheOpenMeetingToolStillAnswers) {
  const std::string closed_text = R"({"appRunning":false,"live":false,"meeting":null})";
  const Json closed = Json::parse(closed_text);
  const Json owner_closed = {{"content", Json::array({{{"type", "text"}, {"text", closed_text}}})},
                             {"structuredContent", closed},
                             {"isError", false}};
  struct Case {
    Mode mode;
    ToolCallOutcome outcome;
    const char* tool;
    Json expected;
  };
  const std::vector<Case> cases = {
      {Mode::owner(), NotRunning{}, "get-open-meeting", owner_closed},
      {Mode::owner(), MissingBridge{}, "get-open-meeting", owner_closed},
      {Mode::library(), NotRunning{}, "get-open-meeting",
       fenced_result(R"({"appRunning":false,"live":false,"meeting":null})")},
      {Mode::owner(), NotRunning{}, "get-meeting",
       text_result("vorma isn't running. Open the app, then retry.", true)},
      {Mode::remote(false), MissingBridge{}, "get-meeting",
       text_result("App bridge unavailable in this build.", true)},
      {Mode::owner(), NotRunning{}, "get-open-meeting ",
       text_result("vorma isn't running. Open the app, then retry.", true)},
  };
  for (const auto& c : cases) {
    const auto result = map_on(c.mode, c.outcome, c.tool);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, c.expected) << c.tool;
  }
}

// The answer line of every kind of mapped reply is the line of its value
// written whole, byte for byte, however the value's text is carried.
TEST(ReplyMapping, AnswerLinesAreTheLinesOfTheWholeValue) {
  const Json awkward = Json::parse(R"({
      "quote\"key": "a \"quoted\" \\ back\\slash",
      "controls": "tab\tnew\nline\u0001end",
      "unicode": "caf\u00e9 \u65e5\u672c \ud83d\ude00 </script>",
      "numbers": [0, -7, 18446744073709551615, 0.1, 1e300, -2.5e-8, 1700000000.0],
      "nested": {"b": [true, false, null, {}, []], "a": {"z": 1, "y": [{"x": ""}]}}
  })");
  struct Case {
    const char* what;
    Mode mode;
    ToolCallOutcome outcome;
    const char* tool;
  };
  const std::vector<Case> cases = {
      {"owner structured", Mode::owner(), McpReply{reply::Structured{kMeeting}}, "get-meeting"},
      {"owner awkward value", Mode::owner(), McpReply{reply::Structured{awkward}}, "get-meeting"},
      {"owner array value", Mode::owner(), McpReply{reply::Structured{Json::array({1, "two"})}},
       "find-meetings"},
      {"owner scalar value", Mode::owner(), McpReply{reply::Structured{Json("just text")}},
       "get-meeting"},
      {"owner empty object", Mode::owner(), McpReply{reply::Structured{Json::object()}},
       "update-meeting"},
      {"remote write value", Mode::remote(true), McpReply{reply::Structured{awkward}},
       "update-meeting"},
      {"text", Mode::library(), McpReply{reply::Text{"Fine \"quoted\".", false}}, "get-meeting"},
      {"text error", Mode::owner(), McpReply{reply::Text{"Meeting not found: x", true}},
       "get-meeting"},
      {"owner without the application", Mode::owner(), NotRunning{}, "get-open-meeting"},
      {"library without the application", Mode::library(), MissingBridge{}, "get-open-meeting"},
  };
  const Json id = 7;
  for (const auto& c : cases) {
    const auto result = map_on(c.mode, c.outcome, c.tool);
    ASSERT_TRUE(result) << c.what << ": " << result.error().message;
    EXPECT_EQ(internal::answer_line(id, result), internal::answer_line(id, RpcValue(result->value)))
        << c.what;
  }
  EXPECT_EQ(internal::answer_line(
                id, map_on(Mode::owner(), McpReply{reply::Structured{kMeeting}}, "get-meeting")),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"text":"{\"id\":\"m1\",\"title\":)"
            R"(\"Plan\"}","type":"text"}],"isError":false,"structuredContent":{"id":"m1",)"
            R"("title":"Plan"}}})");
}

} // namespace
} // namespace vorma::app::mcp_server
