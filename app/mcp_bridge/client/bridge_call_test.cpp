#include "app/mcp_bridge/client/bridge_call.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <stop_token>
#include <thread>

#include "app/mcp_bridge/client/testing/fake_bridge_host.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_bridge {
namespace {

using namespace std::chrono_literals;
using testing::FakeBridgeHost;
using testing::ScopedRuntimeDir;

const std::filesystem::path kLibrary = "/home/ada/.local/share/vorma";

std::string reply_line(const McpReply& reply, std::optional<std::string> boot_id = "boot-1") {
  std::string line = write_reply_line(reply, boot_id.value_or(""));
  if (!boot_id) line.replace(line.find(R"(,"bootId":"")"), 12, "");
  return line;
}

// A raw socket bound at the library's bridge path, and that path's address.
struct RawListener {
  int fd = -1;
  sockaddr_un address{};
};
RawListener bind_raw(const std::filesystem::path& library) {
  RawListener raw;
  raw.address.sun_family = AF_UNIX;
  std::strcpy(raw.address.sun_path, bridge_socket_path(library).value().c_str());
  raw.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_EQ(::bind(raw.fd, reinterpret_cast<sockaddr*>(&raw.address), sizeof(raw.address)), 0);
  return raw;
}

class BridgeCallTest : public ::testing::Test {
protected:
  ScopedRuntimeDir runtime_;
  BridgeContext context_{kLibrary, Mode::library(), Surface{}};
};

TEST_F(BridgeCallTest, SendsOneRequestLineAndReturnsTheReply) {
  FakeBridgeHost host(kLibrary, FakeBridgeHost::always(reply_line(reply::Text{"found", false})));
  context_.offer_client({"Claude", "1.0"});
  auto reply = bridge_call(context_, msg::ReadTool{"find-meetings", Json::object()}, 10s);
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(std::holds_alternative<reply::Text>(*reply));
  EXPECT_EQ(std::get<reply::Text>(*reply).message, "found");
  EXPECT_EQ(
      host.requests(),
      std::vector<std::string>{
          R"({"client":{"name":"Claude","version":"1.0"},"kind":"readTool","name":"find-meetings","args":{}})"});
  EXPECT_EQ(context_.last_boot_id(), "boot-1");
}

TEST_F(BridgeCallTest, FailedAndNotFoundRepliesAreAnswersAndRecordTheBootId) {
  for (const McpReply& canned :
       {McpReply{reply::Failed{"no"}}, McpReply{reply::NotFound{"gone"}}}) {
    FakeBridgeHost host(kLibrary, FakeBridgeHost::always(reply_line(canned, "boot-2")));
    auto reply = bridge_call(context_, msg::McpResourceRead{"vorma://x"}, 10s);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->index(), canned.index());
    EXPECT_EQ(context_.last_boot_id(), "boot-2");
    context_.record_boot_id("older");
  }
}

TEST_F(BridgeCallTest, AReplyWithoutBootIdLeavesTheLastOne) {
  context_.record_boot_id("kept");
  FakeBridgeHost host(kLibrary,
                      FakeBridgeHost::always(reply_line(reply::Failed{"x"}, std::nullopt)));
  ASSERT_TRUE(bridge_call(context_, msg::McpResourceList{}, 10s));
  EXPECT_EQ(context_.last_boot_id(), "kept");
}

TEST_F(BridgeCallTest, ReadsLongRepliesAndRepliesWithoutALineFeed) {
  const std::string long_text(3'000'000, 'w');
  for (std::string line : {reply_line(reply::Resource{"u", long_text}),
                           std::string(R"({"kind":"resource","uri":"u","text":"short"})")}) {
    FakeBridgeHost host(kLibrary, FakeBridgeHost::always(line));
    auto reply = bridge_call(context_, msg::McpResourceRead{"u"}, 10s);
    ASSERT_TRUE(reply) << reply.error().message;
    const auto& resource = std::get<reply::Resource>(*reply);
    EXPECT_TRUE(resource.text == long_text || resource.text == "short");
  }
}

TEST_F(BridgeCallTest, NoApplicationFailsAtOnce) {
  // Neither a socket file nor a listener behind a stale one: not the time limit.
  const auto plain = bridge_call(context_, msg::McpResourceList{}, 3600s);
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().message.find("No application serves this library"), std::string::npos)
      << plain.error().message;

  ::close(bind_raw(kLibrary).fd);
  const auto refused = bridge_call(context_, msg::McpResourceList{}, 3600s);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Connection refused"), std::string::npos)
      << refused.error().message;
  EXPECT_EQ(context_.last_boot_id(), std::nullopt);
}

TEST_F(BridgeCallTest, AHostThatNeverAnswersRunsOutTheLimit) {
  FakeBridgeHost host(kLibrary, FakeBridgeHost::always(reply_line(reply::Failed{"late"})));
  host.set_answer(FakeBridgeHost::Answer::Hold);
  const auto reply = bridge_call(context_, msg::McpResourceList{}, 200ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "app did not reply");
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(BridgeCallTest, ACancelEndsAHeldCallAndHangsUp) {
  FakeBridgeHost host(kLibrary, FakeBridgeHost::always(reply_line(reply::Text{"late", false})));
  host.set_answer(FakeBridgeHost::Answer::Hold);
  std::stop_source cancel;
  std::optional<Result<McpReply>> reply;
  std::thread caller([&] {
    reply = bridge_call(context_, msg::ReadTool{"get-transcript", Json::object()}, 120s,
                        cancel.get_token());
  });
  ASSERT_TRUE(host.wait_for_requests(1, 10s));
  cancel.request_stop();
  // The application sees the connection end while the call still had time.
  EXPECT_TRUE(host.wait_for_hang_ups(1, 60s));
  caller.join();
  ASSERT_TRUE(reply && !*reply);
  EXPECT_EQ(reply->error().message, "the request was cancelled");

  // Cancelled before it starts: nothing is sent.
  auto early =
      bridge_call(context_, msg::ReadTool{"get-meeting", Json::object()}, 10s, cancel.get_token());
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().message, "the request was cancelled");
  EXPECT_EQ(host.requests().size(), 1u);
}

TEST_F(BridgeCallTest, AFullQueueOfNewConnectionsRunsOutTheLimit) {
  // A listener that never accepts, its queue filled by raw connections.
  const auto [listener, address] = bind_raw(kLibrary);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  while (true) {
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(filler);
      break;
    }
    fillers.push_back(filler);
  }
  const auto reply = bridge_call(context_, msg::McpResourceList{}, 200ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "app did not reply");
  for (const int fd : fillers)
    ::close(fd);
  ::close(listener);
}

TEST_F(BridgeCallTest, BadRepliesAreDecodingErrors) {
  struct Case {
    FakeBridgeHost::Answer answer;
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {FakeBridgeHost::Answer::Close, "", "unexpected end of input"},
      {FakeBridgeHost::Answer::Reply, "\n", "unexpected end of input"},
      {FakeBridgeHost::Answer::Reply, "{\"kind\":\"failed\",\"message\":\"\xFF\"}\n", "UTF-8"},
      {FakeBridgeHost::Answer::Reply, "{\"kind\":\"text\",\"message\":\"m\"}\n", "missing field"},
  };
  for (const Case& c : cases) {
    FakeBridgeHost host(kLibrary, FakeBridgeHost::always(c.line));
    host.set_answer(c.answer);
    const auto reply = bridge_call(context_, msg::McpResourceList{}, 10s);
    ASSERT_FALSE(reply) << c.line;
    EXPECT_NE(reply.error().message.find(c.error), std::string::npos) << reply.error().message;
  }
  EXPECT_EQ(context_.last_boot_id(), std::nullopt);
}

TEST_F(BridgeCallTest, ConcurrentCallsGetTheirOwnReplies) {
  // Each reply names the resource its request asked for, under its own boot id.
  FakeBridgeHost host(kLibrary, [](const std::string& line) {
    const auto request = read_bridge_request(line).value();
    const auto& uri = std::get<msg::McpResourceRead>(request.message).uri;
    return write_reply_line(reply::Resource{uri, "text of " + uri}, "boot-" + uri);
  });
  constexpr int kCalls = 16;
  std::vector<std::string> texts(kCalls);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCalls; ++i)
    callers.emplace_back([&, i] {
      auto reply = bridge_call(context_, msg::McpResourceRead{std::to_string(i)}, 10s);
      texts[i] = reply ? std::get<reply::Resource>(*reply).text : reply.error().message;
    });
  for (auto& caller : callers)
    caller.join();
  for (int i = 0; i < kCalls; ++i)
    EXPECT_EQ(texts[i], "text of " + std::to_string(i));
  // The last decoded reply's boot id: one of theirs.
  const auto last = context_.last_boot_id().value_or("");
  EXPECT_TRUE(last.starts_with("boot-")) << last;
}

TEST_F(BridgeCallTest, ASessionWithoutLibraryHasNoBridge) {
  BridgeContext no_library(std::nullopt, Mode::owner(), Surface{});
  EXPECT_FALSE(bridge_call(no_library, msg::McpResourceList{}, 10s));
}

TEST_F(BridgeCallTest, ListsTheSurfaceOfTheSessionsMode) {
  BridgeContext remote(kLibrary, Mode::remote(true), Surface{});
  FakeBridgeHost host(kLibrary, FakeBridgeHost::always(write_reply_line(Surface{}, "b")));
  auto listed = bridge_list_surface(remote, 10s);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->boot_id, "b");
  EXPECT_EQ(
      host.requests(),
      std::vector<std::string>{R"({"kind":"listSurface","mode":{"kind":"remote","writes":true}})"});
}

TEST(ToolCallLimit, AddsAWholeNonNegativeWaitUpTo20Seconds) {
  struct Case {
    const char* args;
    std::chrono::milliseconds limit;
  };
  for (const Case& c :
       {Case{R"({})", 30s}, Case{R"({"wait_ms":0})", 30s}, Case{R"({"wait_ms":1500})", 31500ms},
        Case{R"({"wait_ms":20000})", 50s}, Case{R"({"wait_ms":60000})", 50s},
        Case{R"({"wait_ms":-5})", 30s}, Case{R"({"wait_ms":2.5})", 30s},
        Case{R"({"wait_ms":"100"})", 30s}, Case{R"({"wait_ms":18446744073709551615})", 50s},
        Case{"null", 30s}, Case{"[1000]", 30s}, Case{R"({"wait_ms":1500.0})", 31500ms},
        Case{R"({"wait_ms":-0.0})", 30s}, Case{R"({"wait_ms":-5.0})", 30s}})
    EXPECT_EQ(tool_call_limit(Json::parse(c.args)), c.limit) << c.args;
}

TEST(ResourcesFromEntries, KeepsTheOrderAndGivesEachUrisMediaType) {
  const auto resources = resources_from_entries({{"meeting://recent", "n1", "d1"},
                                                 {"meeting://m2", "n2", "d2"},
                                                 {"meeting://m3/transcript", "n3", "d3"}});
  EXPECT_EQ(resources, Json::parse(R"([
    {"uri":"meeting://recent","name":"n1","description":"d1","mimeType":"application/json"},
    {"uri":"meeting://m2","name":"n2","description":"d2","mimeType":"application/json"},
    {"uri":"meeting://m3/transcript","name":"n3","description":"d3","mimeType":"text/markdown"}])"));
}

TEST(ResourceMimeType, MarkdownForTranscriptsAndSummariesJsonForTheRest) {
  struct Case {
    const char* uri;
    const char* type;
  };
  for (const Case& c :
       {Case{"meeting://recent", "application/json"}, Case{"meeting://m1", "application/json"},
        Case{"meeting://m1/transcript", "text/markdown"},
        Case{"meeting://m1/summary", "text/markdown"},
        Case{"meeting://m1/summary/", "application/json"},
        Case{"other://m1/summary", "application/json"}})
    EXPECT_EQ(resource_mime_type(c.uri), c.type) << c.uri;
}

TEST(BridgeContext, TheFirstClientOfferedStays) {
  BridgeContext context(kLibrary, Mode::remote(true), Surface{});
  EXPECT_EQ(context.client(), std::nullopt);
  context.offer_client({"An app", std::nullopt});
  context.offer_client({"Claude", "1.0"});
  EXPECT_EQ(context.client(), (McpClient{"An app", std::nullopt}));
}

} // namespace
} // namespace vorma::app::mcp_bridge
