/*
 * Exercises the session table with real session threads and a recording upstream on which tests
 * wait for replies. A test opens sessions, feeds them JSON-RPC requests and looks up answers by
 * session id and request id. Opening, feeding and closing happen on the test thread, so
 * `open_count` can be checked right away; warnings logged by session threads are counted only
 * after `finish` has joined those threads.
 */
#include "app/remote_mcp/remote_sessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "app/remote_mcp/session_io.h"
#include "app/remote_mcp/testing/recording_upstream.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::remote_mcp {
namespace {

using mcp_bridge::testing::FakeBridgeHost;
using mcp_bridge::testing::ScopedRuntimeDir;
using testing::RecordingUpstream;

Json request(int id, std::string method, Json params = Json::object()) {
  return {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
}

// The client names itself `someone-else` here, so a test can tell whether the label given at open
// is kept.
Json initialize(int id) {
  return request(id, "initialize",
                 {{"protocolVersion", "2025-06-18"},
                  {"capabilities", Json::object()},
                  {"clientInfo", {{"name", "someone-else"}, {"version", "9"}}}});
}

// A notification: it has no id and so gets no reply to wait for.
const Json kInitialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};

// Sessions over a library folder with no application listening unless a
// test starts a fake one: the answers that need no application come from the
// handler itself.
class RemoteSessionsTest : public ::testing::Test {
protected:
  void feed(const std::string& session, Json message) {
    sessions->feed(down::Msg{session, std::move(message)});
  }
  // Ends the table, waiting for every session's thread.
  void finish() { sessions.reset(); }
  std::size_t count_logged(std::string_view text) const {
    std::size_t count = 0;
    for (const auto& line : logs.lines())
      count += line.message.find(text) != std::string::npos;
    return count;
  }

  vorma::testing::LogCapture logs;
  ScopedRuntimeDir runtime_;
  vorma::testing::TempFolder library_{"vorma-remote-library"};
  std::stop_source link;
  std::shared_ptr<RecordingUpstream> upstream = std::make_shared<RecordingUpstream>();
  // An optional, so that `finish` can destroy it in mid-test; last, so that otherwise its threads
  // are joined before the upstream and the folder go away.
  std::optional<RemoteSessions> sessions{std::in_place, library_.path(), link.get_token()};
};

TEST_F(RemoteSessionsTest, AReadOnlySessionAnswersFromTheHandler) {
  sessions->open({"s1", "Claude", false}, upstream);
  feed("s1", initialize(1));
  auto initialized = upstream->reply("s1", 1);
  ASSERT_TRUE(initialized);
  const std::string instructions = (*initialized)["result"]["instructions"];
  EXPECT_NE(instructions.find("It cannot change anything."), std::string::npos);
  EXPECT_EQ(instructions.size(), 474u);
  feed("s1", kInitialized);

  feed("s1", request(2, "tools/list"));
  auto tools = upstream->reply("s1", 2);
  ASSERT_TRUE(tools);
  EXPECT_EQ((*tools)["result"]["tools"].size(), 7u);

  // A writing tool called in a read-only session is answered with a tool result marked as an
  // error, not with a JSON-RPC error.
  feed("s1", request(3, "tools/call", {{"name", "update-meeting"}, {"arguments", Json::object()}}));
  auto refused = upstream->reply("s1", 3);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["result"]["isError"], true);
  EXPECT_EQ((*refused)["result"]["content"][0]["text"],
            "This server only reads. That tool is not available here.");

  feed("s1", request(4, "prompts/list"));
  auto prompts = upstream->reply("s1", 4);
  ASSERT_TRUE(prompts);
  EXPECT_TRUE((*prompts)["result"]["prompts"].empty());
}

TEST_F(RemoteSessionsTest, ASessionWithWritesListsTwelveToolsAndNoImport) {
  sessions->open({"w", "Claude", true}, upstream);
  feed("w", initialize(1));
  feed("w", kInitialized);
  feed("w", request(2, "tools/list"));
  auto tools = upstream->reply("w", 2);
  ASSERT_TRUE(tools);
  const Json& list = (*tools)["result"]["tools"];
  // Five more than the seven tools of a read-only session.
  EXPECT_EQ(list.size(), 12u);
  for (const Json& tool : list)
    EXPECT_NE(tool["name"], "import-file");
}

TEST_F(RemoteSessionsTest, SessionsRunSideBySideUnderTheirOwnIds) {
  sessions->open({"a", "One", false}, upstream);
  sessions->open({"b", "Two", true}, upstream);
  feed("b", initialize(7));
  // Both requests use id 7, so only the session id tells the replies apart.
  feed("a", initialize(7));
  auto a = upstream->reply("a", 7);
  auto b = upstream->reply("b", 7);
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)["result"]["instructions"], (*b)["result"]["instructions"]);
  EXPECT_EQ(sessions->open_count(), 2u);
}

TEST_F(RemoteSessionsTest, ClosingBeforeInitialisationWarnsOnceAndLateMessagesAreDropped) {
  sessions->open({"early", "Claude", false}, upstream);
  // Cancelled before any initialize, so serving returns an error and the thread logs the warning.
  sessions->close("early");
  sessions->open({"s", "Claude", false}, upstream);
  feed("s", initialize(1));
  ASSERT_TRUE(upstream->reply("s", 1));
  sessions->close("s");
  EXPECT_EQ(sessions->open_count(), 0u);
  // The id is no longer in the table, so this is dropped without an error.
  feed("s", request(2, "ping"));
  finish();
  EXPECT_EQ(count_logged("[remote-mcp] session failed to start: "), 1u)
      << "only the session closed before its initialize";
  // No waiting is needed: the session threads have been joined, so nothing can still arrive.
  EXPECT_FALSE(upstream->reply("s", 2, std::chrono::seconds(0)));
}

TEST_F(RemoteSessionsTest, ASecondOpenUnderOneIdEndsTheFirst) {
  sessions->open({"s", "First", false}, upstream);
  // The first session only reads and this one writes, so the tool count shows which one answers: 7
  // or 12.
  sessions->open({"s", "Second", true}, upstream);
  EXPECT_EQ(sessions->open_count(), 1u);
  feed("s", initialize(1));
  feed("s", kInitialized);
  feed("s", request(2, "tools/list"));
  auto tools = upstream->reply("s", 2);
  ASSERT_TRUE(tools);
  EXPECT_EQ((*tools)["result"]["tools"].size(), 12u) << "the second session answers";
}

TEST_F(RemoteSessionsTest, ASessionThatFallsBehindIsClosedAndTheOthersGoOn) {
  sessions->open({"slow", "Claude", false}, upstream);
  sessions->open({"fine", "Claude", false}, upstream);
  // Serialised, the string gains two quotes, so the line is kSessionInputBytes + 2 bytes long and
  // overflows the queue in one push.
  feed("slow", Json(std::string(kSessionInputBytes, 'x')));
  EXPECT_EQ(sessions->open_count(), 1u);
  EXPECT_EQ(count_logged("[remote-mcp] a session's input is full; closing that session"), 1u);
  feed("fine", initialize(1));
  EXPECT_TRUE(upstream->reply("fine", 1));
}

TEST_F(RemoteSessionsTest, OpensBeyondTheLimitAreRefusedUntilASessionsThreadHasEnded) {
  for (std::size_t i = 0; i < kMaxRemoteSessions; ++i)
    sessions->open({"s" + std::to_string(i), "Claude", false}, upstream);
  sessions->open({"over", "Claude", false}, upstream);
  EXPECT_EQ(sessions->open_count(), kMaxRemoteSessions);
  EXPECT_EQ(count_logged("sessions are running; refusing another"), 1u);
  feed("over", initialize(1));
  // The refused id was not stored, so its message was dropped and no reply can be on its way.
  EXPECT_FALSE(upstream->reply("over", 1, std::chrono::seconds(0)));

  // A closed session frees its place once its thread has ended.
  sessions->close("s0");
  // The close leaves 31 open, but the thread of `s0` counts until it ends. Each try reaps before
  // it counts; 500 tries of 10 ms allow about 5 s, and the loop stops once `later` brings the
  // count back to 32.
  for (int tries = 0; tries < 500 && sessions->open_count() < kMaxRemoteSessions; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sessions->open({"later", "Claude", false}, upstream);
  }
  ASSERT_EQ(sessions->open_count(), kMaxRemoteSessions);
  feed("later", initialize(2));
  EXPECT_TRUE(upstream->reply("later", 2));
}

TEST_F(RemoteSessionsTest, CancellingTheLinkCancelsEverySession) {
  sessions->open({"a", "Claude", false}, upstream);
  sessions->open({"b", "Claude", false}, upstream);
  // Neither session has been initialised, so each cancelled thread logs one warning.
  link.request_stop();
  finish();
  EXPECT_EQ(count_logged("[remote-mcp] session failed to start: "), 2u);
}

TEST_F(RemoteSessionsTest, ToolCallsGoToTheApplicationAsTheLinkedClient) {
  FakeBridgeHost host(library_.path(),
                      FakeBridgeHost::always(R"({"kind":"text","message":"none","isError":false,)"
                                             R"("bootId":"b1"})"
                                             "\n"));
  sessions->open({"s", "Claude (work)", true}, upstream);
  feed("s", initialize(1));
  feed("s", kInitialized);
  feed("s", request(2, "tools/call", {{"name", "find-meetings"}, {"arguments", {{"query", "q"}}}}));
  // The reply is awaited first, so the host has received the call by the time its requests are
  // read.
  ASSERT_TRUE(upstream->reply("s", 2));
  bool forwarded = false;
  for (const std::string& line : host.requests()) {
    const Json sent = Json::parse(line);
    // Requests of other kinds may reach the host too; only the forwarded tool call matters here.
    if (sent["kind"] != "remoteTool") continue;
    forwarded = true;
    // The label given at open, not the `someone-else` that the client sent in its initialize.
    EXPECT_EQ(sent["client"]["name"], "Claude (work)");
    EXPECT_EQ(sent["writes"], true);
    EXPECT_EQ(sent["name"], "find-meetings");
  }
  EXPECT_TRUE(forwarded) << "requests: " << host.requests().size();
}

TEST(RemoteSessionsWithoutLibrary, DropEveryOpen) {
  RemoteSessions sessions(std::nullopt, std::stop_token());
  auto upstream = std::make_shared<RecordingUpstream>();
  // Returns before creating a session or thread, so the calls below meet an unknown id.
  sessions.open({"s", "Claude", false}, upstream);
  EXPECT_EQ(sessions.open_count(), 0u);
  sessions.feed({"s", Json::object()});
  sessions.close("s");
  EXPECT_TRUE(upstream->messages().empty());
}

} // namespace
} // namespace vorma::app::remote_mcp
