#include "app/mcp_server/handler/server_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "app/mcp_server/catalogue/tool_catalogue.h"
#include "app/mcp_server/handler/testing/handler_fixture.h"
#include "app/text/data_block.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;
using testing::HandlerFixture;

const std::string kTextReply = R"({"kind":"text","message":"Done.","isError":false,"bootId":"b1"})"
                               "\n";
const std::string kNotRunning = "vorma isn't running. Open the app, then retry.";

Json text_result(std::string_view text, bool is_error) {
  return {{"content", Json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

void expect_error(const RpcResult& result, int code, std::string_view message) {
  ASSERT_FALSE(result) << result->value.dump();
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
}

TEST(McpServerHandler, InitializeAnswersTheSurfaceAndTakesTheClientOnce) {
  HandlerFixture fixture(Mode::owner());
  const Json params = Json::parse(R"({"protocolVersion":"2024-11-05",
      "clientInfo":{"name":"Claude","version":"1.0"},"capabilities":{}})");
  auto result = fixture.request("initialize", params);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["protocolVersion"], "2025-06-18");
  EXPECT_EQ((*result)["instructions"].get<std::string>().size(), 298u);
  EXPECT_EQ(fixture.context().client(), (mcp_bridge::McpClient{"Claude", "1.0"}));

  // A remote session's label, set before initialize, stays.
  HandlerFixture remote(Mode::remote(true));
  remote.context().offer_client({"An app", std::nullopt});
  ASSERT_TRUE(remote.request("initialize", params));
  EXPECT_EQ(remote.context().client(), (mcp_bridge::McpClient{"An app", std::nullopt}));

  // Without a bridge no identity is kept; a client without a version sends its name alone.
  HandlerFixture no_bridge(Mode::owner(), /*with_library=*/false);
  ASSERT_TRUE(no_bridge.request("initialize", params));
  EXPECT_EQ(no_bridge.context().client(), std::nullopt);
  HandlerFixture nameless(Mode::library());
  ASSERT_TRUE(nameless.request("initialize", Json::parse(R"({"clientInfo":{"name":"cli"}})")));
  EXPECT_EQ(nameless.context().client(), (mcp_bridge::McpClient{"cli", std::nullopt}));
}

TEST(McpServerHandler, AnswersTheMethodsThatNeedNoApplication) {
  HandlerFixture fixture(Mode::library());
  EXPECT_EQ(fixture.request("ping").value(), Json::object());
  EXPECT_EQ(fixture.request("completion/complete").value(),
            Json::parse(R"({"completion":{"values":[]}})"));
  for (const char* method :
       {"logging/setLevel", "resources/subscribe", "resources/unsubscribe", "tasks/get",
        "tasks/list", "tasks/result", "tasks/cancel", "sampling/createMessage", ""})
    expect_error(fixture.request(method), -32601, method);
}

TEST(McpServerHandler, RefusesLocallyWhatTheSurfaceForbids) {
  const std::string read_only = "This server only reads. That tool is not available here.";
  const std::string local_only = "That tool only works from an app on this computer.";
  struct Case {
    Mode mode;
    const char* tool;
    std::string refusal; // empty: forwarded
  };
  const std::vector<Case> cases = {
      {Mode::library(), "update-meeting", read_only},
      {Mode::library(), "schedule-meeting", read_only},
      {Mode::remote(false), "add-note", read_only},
      {Mode::library(), "import-file", local_only},
      {Mode::remote(true), "import-file", local_only},
      {Mode::remote(true), "update-meeting", ""},
      {Mode::owner(), "update-meeting", ""},
      {Mode::owner(), "import-file", ""},
      {Mode::library(), "get-meeting", ""},
      {Mode::library(), "no-such-tool", ""},
  };
  for (const auto& c : cases) {
    HandlerFixture fixture(c.mode);
    fixture.start_host(kTextReply);
    auto result = fixture.request("tools/call", {{"name", c.tool}, {"arguments", {{"x", 1}}}});
    ASSERT_TRUE(result) << c.tool;
    if (c.refusal.empty()) {
      EXPECT_EQ(*result, text_result("Done.", false)) << c.tool;
      ASSERT_TRUE(fixture.host()->wait_for_requests(1, std::chrono::seconds(5)));
      EXPECT_EQ(fixture.forwarded().size(), 1u) << c.tool;
    } else {
      EXPECT_EQ(*result, text_result(c.refusal, true)) << c.tool;
      EXPECT_TRUE(fixture.forwarded().empty()) << c.tool;
    }
  }
}

TEST(McpServerHandler, ForwardsEachToolCallAsTheSurfacesRequestKind) {
  struct Case {
    Mode mode;
    const char* request_line;
  };
  const std::vector<Case> cases = {
      {Mode::owner(), R"({"client":{"name":"Claude","version":"1.0"},"kind":"mcpTool",)"
                      R"("name":"get-meeting","args":{"meeting_id":"m1"}})"},
      {Mode::library(), R"({"client":{"name":"Claude","version":"1.0"},"kind":"readTool",)"
                        R"("name":"get-meeting","args":{"meeting_id":"m1"}})"},
      {Mode::remote(true), R"({"client":{"name":"Claude","version":"1.0"},"kind":"remoteTool",)"
                           R"("name":"get-meeting","args":{"meeting_id":"m1"},"writes":true})"},
      {Mode::remote(false), R"({"client":{"name":"Claude","version":"1.0"},"kind":"remoteTool",)"
                            R"("name":"get-meeting","args":{"meeting_id":"m1"},"writes":false})"},
  };
  for (const auto& c : cases) {
    HandlerFixture fixture(c.mode);
    fixture.context().offer_client({"Claude", "1.0"});
    fixture.start_host(kTextReply);
    ASSERT_TRUE(fixture.request("tools/call", Json::parse(R"({"name":"get-meeting",
                                                  "arguments":{"meeting_id":"m1"}})")));
    const auto requests = fixture.host()->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), c.request_line);
  }

  // No arguments are sent as an empty object.
  HandlerFixture fixture(Mode::owner());
  fixture.start_host(kTextReply);
  ASSERT_TRUE(fixture.request("tools/call", {{"name", "get-open-meeting"}}));
  EXPECT_EQ(fixture.forwarded().at(0)["args"], Json::object());
}

TEST(McpServerHandler, OldToolNamesRedirectOnlyToAListedTool) {
  HandlerFixture fixture(Mode::library());
  fixture.start_host(kTextReply);
  auto redirected = fixture.request("tools/call", {{"name", "list-meetings"}});
  ASSERT_TRUE(redirected);
  EXPECT_EQ(*redirected, text_result(*legacy_tool_redirect("list-meetings"), true));
  expect_error(fixture.request("tools/call", {{"name", "update-summary"}}), -32602,
               "tool not found");
  EXPECT_TRUE(fixture.host()->requests().empty());
}

TEST(McpServerHandler, TaskAugmentedCallsAreRefused) {
  HandlerFixture fixture(Mode::owner());
  fixture.start_host(kTextReply);
  const Json task = {{"ttl", 1000}};
  expect_error(fixture.request("tools/call", {{"name", "get-meeting"}, {"task", task}}), -32602,
               "Tool does not support task-based invocation");
  expect_error(fixture.request("tools/call", {{"name", "no-such-tool"}, {"task", task}}), -32603,
               "Task processing not implemented");
  EXPECT_TRUE(fixture.host()->requests().empty());
  EXPECT_TRUE(fixture.handler().get_tool("get-meeting").has_value());
  EXPECT_FALSE(fixture.handler().get_tool("Get-meeting").has_value());
}

TEST(McpServerHandler, ToolCallsWithoutTheApplication) {
  HandlerFixture not_running(Mode::owner());
  EXPECT_EQ(not_running.request("tools/call", {{"name", "get-meeting"}}).value(),
            text_result(kNotRunning, true));
  const Json open = not_running.request("tools/call", {{"name", "get-open-meeting"}}).value();
  EXPECT_EQ(open["structuredContent"]["appRunning"], false);

  HandlerFixture no_bridge(Mode::library(), /*with_library=*/false);
  EXPECT_EQ(no_bridge.request("tools/call", {{"name", "update-meeting"}}).value(),
            text_result("App bridge unavailable in this build.", true));

  // A host that closes without answering counts as not running.
  HandlerFixture silent(Mode::owner());
  silent.start_host(kTextReply);
  silent.host()->set_answer(mcp_bridge::testing::FakeBridgeHost::Answer::Close);
  EXPECT_EQ(silent.request("tools/call", {{"name", "get-meeting"}}).value(),
            text_result(kNotRunning, true));
}

TEST(McpServerHandler, MalformedToolCallsAreInvalidParams) {
  HandlerFixture fixture(Mode::owner());
  expect_error(fixture.request("tools/call", Json::object()), -32602, "`name` must be a string");
  expect_error(fixture.request("tools/call", {{"name", 3}}), -32602, "`name` must be a string");
  expect_error(fixture.request("tools/call", {{"name", "get-meeting"}, {"arguments", "x"}}), -32602,
               "`arguments` must be an object");
}

TEST(McpServerHandler, ACancelledToolCallStopsWaitingForTheApplication) {
  HandlerFixture fixture(Mode::owner());
  fixture.start_host(kTextReply);
  fixture.host()->set_answer(mcp_bridge::testing::FakeBridgeHost::Answer::Hold);
  std::optional<RpcResult> result;
  std::thread call([&] {
    result =
        fixture.request("tools/call", {{"name", "get-transcript"},
                                       {"arguments", {{"meeting_id", "m1"}, {"wait_ms", 20000}}}});
  });
  ASSERT_TRUE(fixture.host()->wait_for_requests(1, std::chrono::seconds(10)));
  fixture.cancel();
  EXPECT_TRUE(fixture.host()->wait_for_hang_ups(1, std::chrono::seconds(30)));
  call.join();
  // Not the not-running answer: the call's answer is dropped, and nothing
  // more went to the application (no listing after it).
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().code, rpc_code::kInternalError);
  EXPECT_EQ(fixture.host()->requests().size(), 1u);
  EXPECT_TRUE(fixture.peer().methods().empty());
}

TEST(McpServerHandler, ListsRefuseEveryCursorButNull) {
  // No list sends `nextCursor`, so no cursor can be one the server gave out.
  for (const Mode& mode : {Mode::owner(), Mode::library()}) {
    HandlerFixture fixture(mode);
    for (const char* method :
         {"tools/list", "prompts/list", "resources/list", "resources/templates/list"}) {
      for (const Json& cursor : {Json("abc"), Json(""), Json(0), Json::object()})
        expect_error(fixture.request(method, {{"cursor", cursor}}), -32602,
                     "Invalid cursor: every list here comes whole.");
      // A null cursor is the first page, answered as without one.
      const RpcResult first = fixture.request(method);
      const RpcResult with_null = fixture.request(method, {{"cursor", nullptr}});
      ASSERT_EQ(first.has_value(), with_null.has_value()) << method;
      if (first)
        EXPECT_EQ(*first, *with_null) << method;
      else
        EXPECT_EQ(first.error().code, with_null.error().code) << method;
    }
  }
}

TEST(McpServerHandler, ToolsListRefreshesAndTellsOnlyOfChangedPrompts) {
  HandlerFixture fixture(Mode::owner());
  auto listed = testing::small_surface(Mode::owner());
  listed.tools.push_back(testing::tool_record("add-note", false));
  listed.prompts = Json::array({{{"name", "find-action-items"}}});
  fixture.start_host(kTextReply, listed);
  const Json tools = fixture.request("tools/list").value();
  EXPECT_EQ(tools, (Json{{"tools", listed.tools}}));
  EXPECT_EQ(fixture.peer().methods(),
            std::vector<std::string>{"notifications/prompts/list_changed"});
  EXPECT_EQ(fixture.request("prompts/list").value(), (Json{{"prompts", listed.prompts}}));
  EXPECT_EQ(fixture.peer().methods().size(), 1u);
}

TEST(McpServerHandler, ListsAnswerTheLocalSnapshotWhileTheApplicationIsClosed) {
  HandlerFixture fixture(Mode::owner());
  EXPECT_EQ(fixture.request("tools/list").value()["tools"],
            testing::small_surface(Mode::owner()).tools);
  EXPECT_TRUE(fixture.peer().methods().empty());

  HandlerFixture library(Mode::library());
  library.start_host(kTextReply);
  EXPECT_EQ(library.request("prompts/list").value(), Json::parse(R"({"prompts":[]})"));
  EXPECT_TRUE(library.host()->requests().empty());
}

TEST(McpServerHandler, AReplyFromARestartedApplicationListsAgainBeforeTheAnswer) {
  HandlerFixture fixture(Mode::owner());
  auto listed = testing::small_surface(Mode::owner());
  listed.tools.erase(listed.tools.begin());
  fixture.start_host(kTextReply, listed);
  ASSERT_TRUE(fixture.request("tools/call", {{"name", "get-meeting"}}));
  EXPECT_EQ(fixture.peer().methods(), std::vector<std::string>{"notifications/tools/list_changed"});
  EXPECT_EQ(fixture.context().surface_snapshot().payload.tools, listed.tools);
  // The same boot id again: no further listing.
  ASSERT_TRUE(fixture.request("tools/call", {{"name", "get-meeting"}}));
  EXPECT_EQ(fixture.host()->requests().size(), 3u);
}

TEST(McpServerHandler, PromptsAreTheOwnersAndRenderedByTheApplication) {
  HandlerFixture remote(Mode::remote(true));
  expect_error(remote.request("prompts/get", {{"name", "summarize-meeting"}}), -32602,
               "This server has no prompts.");

  const Json params =
      Json::parse(R"({"name":"summarize-meeting","arguments":{"meeting_id":"m1"}})");
  HandlerFixture closed(Mode::owner());
  EXPECT_EQ(closed.request("prompts/get", params).value(),
            Json::parse(R"({"messages":[{"role":"user","content":{"type":"text",
                "text":"vorma isn't running. Open the app, then retry."}}]})"));

  HandlerFixture no_bridge(Mode::owner(), /*with_library=*/false);
  expect_error(no_bridge.request("prompts/get", params), -32603,
               "App bridge unavailable in this build.");

  struct Case {
    std::string reply_line;
    RpcResult expected;
  };
  const std::vector<Case> cases = {
      {R"({"kind":"prompt","text":"Summarize m1.","description":"A summary","bootId":"b1"})",
       Json::parse(R"({"description":"A summary","messages":[{"role":"user",
           "content":{"type":"text","text":"Summarize m1."}}]})")},
      {R"({"kind":"prompt","text":"Summarize m1.","description":null,"bootId":"b1"})",
       Json::parse(R"({"messages":[{"role":"user",
           "content":{"type":"text","text":"Summarize m1."}}]})")},
      {R"({"kind":"failed","message":"Meeting not found: m1","bootId":"b1"})",
       std::unexpected(RpcError{-32602, "Meeting not found: m1"})},
      {R"({"kind":"text","message":"?","isError":false,"bootId":"b1"})",
       Json::parse(R"({"messages":[{"role":"user",
           "content":{"type":"text","text":"Unexpected reply from vorma."}}]})")},
  };
  for (const auto& c : cases) {
    HandlerFixture fixture(Mode::owner());
    fixture.start_host(c.reply_line + "\n");
    const auto result = fixture.request("prompts/get", params);
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.reply_line;
    if (result)
      EXPECT_EQ(*result, *c.expected) << c.reply_line;
    else
      EXPECT_EQ(result.error().message, c.expected.error().message);
    EXPECT_EQ(fixture.forwarded().at(0),
              Json::parse(R"({"kind":"mcpPrompt","name":"summarize-meeting",
                  "args":{"meeting_id":"m1"}})"));
  }
}

TEST(McpServerHandler, ResourcesAreTheOwnersOnly) {
  for (const Mode& mode : {Mode::library(), Mode::remote(false), Mode::remote(true)}) {
    HandlerFixture fixture(mode);
    fixture.start_host(kTextReply);
    EXPECT_EQ(fixture.request("resources/templates/list").value(),
              Json::parse(R"({"resourceTemplates":[]})"));
    EXPECT_EQ(fixture.request("resources/list").value(), Json::parse(R"({"resources":[]})"));
    expect_error(fixture.request("resources/read", {{"uri", "meeting://m1"}}), -32002,
                 "This server has no resources.");
    EXPECT_TRUE(fixture.host()->requests().empty());
  }
}

TEST(McpServerHandler, TheOwnersResourceTemplatesNeedNoApplication) {
  HandlerFixture fixture(Mode::owner());
  const Json templates = fixture.request("resources/templates/list").value()["resourceTemplates"];
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0], Json::parse(R"({"uriTemplate":"meeting://{meetingId}",
      "name":"Recording metadata","description":"Recording metadata including title, dates, stats, speakers, and user-applied tags",
      "mimeType":"application/json"})"));
  EXPECT_EQ(templates[1]["uriTemplate"], "meeting://{meetingId}/transcript");
  EXPECT_EQ(templates[1]["mimeType"], "text/markdown");
  EXPECT_EQ(templates[2]["uriTemplate"], "meeting://{meetingId}/summary");
  EXPECT_EQ(templates[2]["description"],
            "Stored LLM-generated meeting summary as markdown. Returns a placeholder message "
            "when no summary has been persisted yet.");
  expect_error(fixture.request("resources/list"), -32603, kNotRunning);
  expect_error(fixture.request("resources/read", {{"uri", "meeting://m1"}}), -32603, kNotRunning);
}

TEST(McpServerHandler, ResourceRepliesMapToContentsOrErrors) {
  struct Case {
    const char* method;
    std::string reply_line;
    RpcResult expected;
  };
  const std::vector<Case> cases = {
      // Each read carries its URI's media type, as the listing and the templates do.
      {"resources/read", R"({"kind":"resource","uri":"meeting://m1","text":"{}","bootId":"b1"})",
       Json::parse(
           R"({"contents":[{"uri":"meeting://m1","mimeType":"application/json","text":"{}"}]})")},
      {"resources/read",
       R"({"kind":"resource","uri":"meeting://recent","text":"[]","bootId":"b1"})",
       Json::parse(
           R"({"contents":[{"uri":"meeting://recent","mimeType":"application/json","text":"[]"}]})")},
      {"resources/read",
       R"({"kind":"resource","uri":"meeting://m1/transcript","text":"# Plan","bootId":"b1"})",
       Json::parse(R"({"contents":[{"uri":"meeting://m1/transcript","mimeType":"text/markdown",
           "text":"# Plan"}]})")},
      {"resources/read",
       R"({"kind":"resource","uri":"meeting://m1/summary","text":"Fine","bootId":"b1"})",
       Json::parse(R"({"contents":[{"uri":"meeting://m1/summary","mimeType":"text/markdown",
           "text":"Fine"}]})")},
      {"resources/read", R"({"kind":"notFound","message":"Meeting not found: m1","bootId":"b1"})",
       std::unexpected(RpcError{-32002, "Meeting not found: m1"})},
      {"resources/read", R"({"kind":"failed","message":"Turned off.","bootId":"b1"})",
       std::unexpected(RpcError{-32603, "Turned off."})},
      {"resources/read", R"({"kind":"text","message":"x","isError":false,"bootId":"b1"})",
       std::unexpected(RpcError{-32603, "Unexpected reply from vorma."})},
      {"resources/list", R"({"kind":"resourceList","entries":[],"bootId":"b1"})",
       Json::parse(R"({"resources":[]})")},
      {"resources/list",
       R"({"kind":"resourceList","entries":[{"uri":"meeting://m1","name":"Plan","description":"d"}],"bootId":"b1"})",
       Json::parse(R"({"resources":[{"uri":"meeting://m1","name":"Plan","description":"d",
           "mimeType":"application/json"}]})")},
      {"resources/list", R"({"kind":"failed","message":"Turned off.","bootId":"b1"})",
       std::unexpected(RpcError{-32603, "Turned off."})},
      {"resources/list", R"({"kind":"notFound","message":"x","bootId":"b1"})",
       std::unexpected(RpcError{-32603, "Unexpected reply from vorma."})},
  };
  for (const auto& c : cases) {
    HandlerFixture fixture(Mode::owner());
    fixture.start_host(c.reply_line + "\n");
    const auto result = fixture.request(c.method, {{"uri", "meeting://m1"}});
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.reply_line;
    if (result) {
      EXPECT_EQ(*result, *c.expected) << c.reply_line;
    } else {
      EXPECT_EQ(result.error().code, c.expected.error().code) << c.reply_line;
      EXPECT_EQ(result.error().message, c.expected.error().message) << c.reply_line;
    }
  }
  HandlerFixture no_bridge(Mode::owner(), /*with_library=*/false);
  expect_error(no_bridge.request("resources/list"), -32603,
               "App bridge unavailable in this build.");
}

} // namespace
} // namespace vorma::app::mcp_server
