#include "app/mcp_bridge/host/dispatch.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/mcp_bridge/host/testing/bridge_host_fixture.h"
#include "app/text/data_block.h"
#include <fmt/core.h>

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

// Waits, up to 20 s, for `done`.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A call in flight counts as a writer to come from its dispatch until its
// row is written: lines stored meanwhile leave index merges due, and none is
// stepped while the call runs; they are once it has answered.
TEST_F(BridgeDispatch, ACallInFlightHoldsOffIndexMergeStepsUntilItsRowIsWritten) {
  exec("INSERT INTO meeting (id, title, startedAt) VALUES ('m1', 'Plan', 1)");
  ASSERT_TRUE(eventually([&] { return !pool().take_index_upkeep_figures().pending; }));
  // Every reader borrowed: the tool's first read waits, with the call in flight.
  std::vector<database::ReaderGuard> readers;
  readers.reserve(pool().reader_count());
  while (readers.size() < pool().reader_count()) {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    readers.push_back(std::move(*reader));
  }
  auto promise = std::make_shared<std::promise<HostReply>>();
  auto answered = promise->get_future();
  dispatch_bridge_request(app_, {kClaude, msg::McpTool{"get-meeting", {{"meeting_id", "m1"}}}},
                          BridgeCaller::Ordinary,
                          [promise](HostReply r) { promise->set_value(std::move(r)); }, {});
  ASSERT_TRUE(eventually([&] { return pool().waiting_readers() == 1; }));
  EXPECT_EQ(pool().writers_expected(), 1u);
  for (int i = 0; i < 6; ++i) // a segment of each line index per commit
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('s{0}', 'm1', 'mic', 'line {0} of the plan', {0}, "
                     "{0}.5, 1)",
                     i));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto held_off = pool().take_index_upkeep_figures();
  EXPECT_EQ(held_off.steps, 0);
  EXPECT_TRUE(held_off.pending);
  readers.clear();
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(text_of(answered.get()), "structured");
  EXPECT_EQ(activity_rows(), "mcp-tool|get-meeting|ok|m1|Claude");
  EXPECT_EQ(pool().writers_expected(), 0u);
  long long steps = 0;
  EXPECT_TRUE(eventually([&] {
    const auto figures = pool().take_index_upkeep_figures();
    steps += figures.steps;
    return !figures.pending;
  }));
  EXPECT_GT(steps, 0);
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
