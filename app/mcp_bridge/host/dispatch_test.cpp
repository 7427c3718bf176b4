#include "app/mcp_bridge/host/dispatch.h"

#include <gtest/gtest.h>

#include "app/mcp_bridge/host/testing/bridge_host_fixture.h"
#include "app/text/data_block.h"

namespace vorma::app::mcp_bridge {
namespace {

using testing::text_of;

const settings::McpPermissions kAllOff{false, false, false, false, false};
const McpClient kClaude{"Claude", "1.0"};

class BridgeDispatch : public testing::BridgeHostTest {
protected:
  const std::string activity_event = R"({"domains":["activity"]})";
};

TEST_F(BridgeDispatch, ARefusedCallIsAnsweredAndLogged) {
  set_permissions(kAllOff);
  const auto reply = dispatch({kClaude, msg::McpTool{"get-meeting", {{"meeting_id", "m1"}}}});
  EXPECT_EQ(text_of(reply), "error: Turned off in vorma's settings.");
  EXPECT_EQ(activity_rows(), "mcp-tool|get-meeting|error|m1|Claude");
  EXPECT_EQ(events("db:invalidated"), (std::vector<std::string>{activity_event}));
}

TEST_F(BridgeDispatch, UnknownNamesAreRefusedByName) {
  EXPECT_EQ(text_of(dispatch({kClaude, msg::McpTool{"no-such-tool", Json::object()}})),
            "error: Unknown tool: no-such-tool");
  EXPECT_EQ(text_of(dispatch({kClaude, msg::McpPrompt{"no-such-prompt", Json::object()}})),
            "failed: Unknown prompt: no-such-prompt");
  EXPECT_EQ(activity_rows(), "mcp-tool|no-such-tool|error|NULL|Claude;"
                             "mcp-prompt|no-such-prompt|error|NULL|Claude");
}

TEST_F(BridgeDispatch, TheLibrarySurfaceOnlyReads) {
  for (const char* name : {"update-meeting", "import-file", "no-such-tool"})
    EXPECT_EQ(text_of(dispatch({kClaude, msg::ReadTool{name, Json::object()}})),
              "error: This server only reads. That tool is not available here.")
        << name;
  EXPECT_EQ(rows("SELECT DISTINCT clientName, clientVersion, outcome FROM activity"),
            "vorma assistant|NULL|error");
}

TEST_F(BridgeDispatch, AnOrdinaryLibraryPeerObeysTheReadSwitches) {
  set_permissions(kAllOff);
  EXPECT_EQ(text_of(dispatch({kClaude, msg::ReadTool{"get-meeting", {{"meeting_id", "x"}}}})),
            "error: Turned off in vorma's settings.");
}

TEST_F(BridgeDispatch, AnAgentJobReadsWhateverTheSwitchesAndNeverWrites) {
  set_permissions(kAllOff);
  const auto read = dispatch({kClaude, msg::McpTool{"get-meeting", {{"meeting_id", "x"}}}},
                             BridgeCaller::AgentJob);
  EXPECT_NE(text_of(read), "error: Turned off in vorma's settings.");
  set_permissions({});
  for (BridgeMessage write :
       {BridgeMessage(msg::McpTool{"update-meeting", Json::object()}),
        BridgeMessage(msg::RemoteTool{"add-note", Json::object(), true}),
        BridgeMessage(msg::McpTool{"import-file", {{"file_path", "/a.wav"}}})})
    EXPECT_EQ(text_of(dispatch({kClaude, std::move(write)}, BridgeCaller::AgentJob)),
              "error: This server only reads. That tool is not available here.");
  const auto import =
      dispatch({kClaude, msg::StartImport{"/tmp/call.wav", std::nullopt}}, BridgeCaller::AgentJob);
  EXPECT_TRUE(std::get<ImportReply>(import).rejection);
  // Its tool calls are the assistant's in the log.
  EXPECT_EQ(rows("SELECT clientName FROM activity WHERE reason = 'mcp-tool' GROUP BY clientName"),
            "vorma assistant");
}

TEST_F(BridgeDispatch, RemoteSessionsCannotImport) {
  EXPECT_EQ(text_of(dispatch({kClaude, msg::RemoteTool{"import-file", Json::object(), true}})),
            "error: That tool only works from an app on this computer.");
  EXPECT_EQ(activity_rows(), "mcp-tool|import-file|error|NULL|Claude (remote)");
}

TEST_F(BridgeDispatch, ATurnedOffImportIsAnUnavailableRejection) {
  set_permissions(kAllOff);
  const auto reply = std::get<ImportReply>(dispatch({kClaude, msg::StartImport{"/a.wav", "T"}}));
  EXPECT_FALSE(reply.meeting_id);
  EXPECT_EQ(reply.rejection, (ImportRejection{ImportRejection::Reason::Unavailable,
                                              "Turned off in vorma's settings."}));
  EXPECT_EQ(activity_rows(), "mcp-import|import-file|error|NULL|Claude");
}

TEST_F(BridgeDispatch, AListingHasNoRow) {
  const auto reply = dispatch({kClaude, msg::ListSurface{Mode::library()}});
  EXPECT_TRUE(std::holds_alternative<Surface>(reply));
  EXPECT_EQ(activity_rows(), "");
  EXPECT_TRUE(events("db:invalidated").empty());
}

TEST_F(BridgeDispatch, AReadToolsValueIsFencedOffTheOwnersSurface) {
  exec("INSERT INTO meeting (id, title, startedAt, state, source) "
       "VALUES ('m1', 'Planning', 100, 'done', 'manual')");
  const Json args = {{"meeting_id", "m1"}};
  const auto owner = std::get<McpReply>(dispatch({kClaude, msg::McpTool{"get-meeting", args}}));
  const auto* value = std::get_if<reply::Structured>(&owner);
  ASSERT_TRUE(value);
  const std::string fenced = text::library_result_block(value->value.dump());
  for (BridgeMessage call : {BridgeMessage(msg::ReadTool{"get-meeting", args}),
                             BridgeMessage(msg::RemoteTool{"get-meeting", args, false})}) {
    const auto reply = std::get<McpReply>(dispatch({kClaude, std::move(call)}));
    const auto* text = std::get_if<reply::Text>(&reply);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->is_error);
    EXPECT_EQ(text->message, fenced);
  }
}

TEST_F(BridgeDispatch, AWriteToolsEffectsGoBeforeTheRow) {
  exec("INSERT INTO meeting (id, title, startedAt, state, source) "
       "VALUES ('m1', 'Planning', 100, 'done', 'manual')");
  const auto reply = std::get<McpReply>(
      dispatch({kClaude, msg::McpTool{"update-meeting", {{"meeting_id", "m1"}, {"title", "Q3"}}}}));
  ASSERT_TRUE(std::holds_alternative<reply::Structured>(reply));
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm1'"), "Q3");
  const auto invalidated = events("db:invalidated");
  ASSERT_EQ(invalidated.size(), 2u);
  EXPECT_NE(invalidated[0].find("meetings"), std::string::npos);
  EXPECT_EQ(invalidated[1], activity_event);
  EXPECT_EQ(activity_rows(), "mcp-tool|update-meeting|ok|m1|Claude");
}

TEST_F(BridgeDispatch, AToolWhoseClientHasGoneNeverRunsAndIsLoggedAsCancelled) {
  exec("INSERT INTO meeting (id, title, startedAt, state, source) "
       "VALUES ('m1', 'Planning', 100, 'done', 'manual')");
  std::stop_source gone;
  gone.request_stop();
  const Json rename = {{"meeting_id", "m1"}, {"title", "Q3"}};
  const auto reply = dispatch({kClaude, msg::McpTool{"update-meeting", rename}},
                              BridgeCaller::Ordinary, gone.get_token());
  EXPECT_EQ(text_of(reply), "failed: the client hung up");
  EXPECT_EQ(rows("SELECT title FROM meeting WHERE id = 'm1'"), "Planning");
  EXPECT_EQ(activity_rows(), "mcp-tool|update-meeting|cancelled|m1|Claude");
  EXPECT_EQ(events("db:invalidated"), (std::vector<std::string>{activity_event}));
}

TEST(BridgeDispatchWithoutState, EveryRequestIsRefusedWithoutARow) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  auto ask = [&](BridgeMessage message) {
    std::promise<HostReply> promise;
    auto reply = promise.get_future();
    dispatch_bridge_request(app, {std::nullopt, std::move(message)}, BridgeCaller::Ordinary,
                            [&](HostReply r) { promise.set_value(std::move(r)); });
    EXPECT_EQ(reply.wait_for(testing::kReplyWait), std::future_status::ready);
    return reply.get();
  };
  EXPECT_EQ(testing::text_of(ask(msg::McpTool{"get-meeting", nullptr})),
            "error: app state unavailable");
  EXPECT_EQ(testing::text_of(ask(msg::ListSurface{Mode::owner()})),
            "failed: app state unavailable");
  runtime.shutdown();
  EXPECT_TRUE(shell.emitted().empty());
}

} // namespace
} // namespace vorma::app::mcp_bridge
