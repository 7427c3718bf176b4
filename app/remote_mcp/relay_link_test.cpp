#include "app/remote_mcp/relay_link.h"

#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/frame/data_dir.h"
#include "app/remote_mcp/testing/fake_relay.h"
#include "app/remote_mcp/testing/link_harness.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::remote_mcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeConnection;
using testing::FakeRelay;
using testing::LinkHarness;

constexpr std::string_view kApps = R"({"t":"apps?"})";
constexpr std::string_view kCode = R"({"t":"code?"})";

class RelayLinkTest : public ::testing::Test {
protected:
  // Starts the link and answers its first connection.
  std::shared_ptr<FakeConnection> connect() {
    harness.start();
    auto connection = relay->connection(0);
    EXPECT_NE(connection, nullptr);
    return connection;
  }

  // The texts the link has sent, once it has sent `count`.
  std::multiset<std::string> first_sent(FakeConnection& connection, std::size_t count) {
    (void)connection.sent(count - 1);
    auto all = connection.all_sent();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size()))};
  }

  // Lets the pause after a connection run out, once the link waits in it.
  void pass_first_pause() {
    ASSERT_TRUE(harness.clock->await_latest_wait(1s));
    harness.clock->advance(1s);
  }

  // Lets one ping period pass and answers the ping it brings.
  void answer_next_ping(FakeConnection& connection) {
    const std::size_t sent = connection.all_sent().size();
    harness.clock->advance(30s);
    ASSERT_EQ(connection.sent(sent), std::string(kPing));
    connection.deliver_text("pong");
  }

  vorma::testing::LogCapture logs;
  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>();
  LinkHarness harness{relay};
};

TEST_F(RelayLinkTest, FirstStartStoresANewLinkAndTheNextReusesIt) {
  auto connection = connect();
  EXPECT_EQ(first_sent(*connection, 2), (std::multiset<std::string>{"ping", std::string(kApps)}));
  auto status = harness.wait_status([](const RemoteStatus& s) { return s.connected; });
  ASSERT_TRUE(status);

  const auto stored = harness.store->peek(remote_mcp_service_name(), std::string(kLinkAccount));
  ASSERT_TRUE(stored);
  auto link = read_link(*stored);
  ASSERT_TRUE(link);
  const auto request = relay->requests().at(0);
  EXPECT_EQ(request.target, "/link/connect?id=" + link->id);
  EXPECT_EQ(request.authorization, "Bearer " + link->key);
  harness.stop();
  EXPECT_TRUE(connection->closed());

  LinkHarness again{relay};
  again.store = harness.store;
  again.start();
  ASSERT_NE(relay->connection(1), nullptr);
  EXPECT_EQ(relay->requests().at(1).target, request.target);
  for (const auto& line : logs.lines())
    EXPECT_EQ(line.message.find(link->key), std::string::npos) << line.message;
}

TEST_F(RelayLinkTest, CredentialFailuresEndTheLinkWithoutConnecting) {
  struct Case {
    const char* name;
    std::function<void(credentials::testing::MemoryCredentialStore&)> arrange;
    const char* warning;
  };
  const std::string service = remote_mcp_service_name();
  const Case cases[] = {
      {"unreadable stored link", [&](auto& store) { store.put(service, "link", "not json"); },
       "[remote-mcp] remote link unreadable: "},
      {"store read fails", [](auto& store) { store.fail_get("link"); },
       "[remote-mcp] Keyring read failed for link"},
      {"store write fails", [](auto& store) { store.fail_set("link"); },
       "[remote-mcp] Keyring write failed for link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    LinkHarness link{relay};
    c.arrange(*link.store);
    link.start();
    link.join();
    EXPECT_TRUE(relay->requests().empty());
    EXPECT_TRUE(link.published().empty());
    std::size_t warnings = 0;
    for (const auto& line : logs.lines())
      warnings += line.message.starts_with(c.warning);
    EXPECT_EQ(warnings, 1u);
  }
  // An unreadable link is neither replaced nor deleted.
  LinkHarness unreadable{relay};
  unreadable.store->put(service, "link", "[1]");
  unreadable.start();
  unreadable.join();
  EXPECT_EQ(unreadable.store->peek(service, "link"), "[1]");
  for (const auto& call : unreadable.store->calls())
    EXPECT_EQ(call.op, "get");
}

TEST_F(RelayLinkTest, PausesGrowToThirtyTwoSecondsAndStartOverAfterAConnect) {
  relay->fail_next("connection refused", 7);
  harness.start();
  const std::chrono::milliseconds expected[] = {1s, 2s, 4s, 8s, 16s, 32s, 32s};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto pause = harness.clock->wait_number(i);
    ASSERT_TRUE(pause) << "pause " << i;
    EXPECT_EQ(*pause, expected[i]) << "pause " << i;
    harness.clock->advance(*pause);
  }
  auto connection = relay->connection(0);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(logs.contains("[remote-mcp] connect: connection refused"));
  // Connected, the link waits for its next ping; once the relay has gone,
  // the pause is the first one again.
  EXPECT_EQ(harness.clock->wait_number(7), 30s);
  connection->end();
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_EQ(harness.clock->wait_number(8), 1s);
}

TEST_F(RelayLinkTest, ACancelledPauseEndsTheLinkWithoutAnotherAttempt) {
  relay->fail_next("connection refused");
  harness.start();
  ASSERT_TRUE(harness.clock->wait_number(0));
  const std::size_t published = harness.published().size();
  harness.stop();
  EXPECT_EQ(relay->requests().size(), 1u);
  EXPECT_EQ(harness.published().size(), published);
}

TEST_F(RelayLinkTest, ASilentRelayIsLeftAtTheFirstTickPastSeventyFiveSeconds) {
  auto connection = connect();
  (void)connection->sent(1);
  harness.clock->advance(30s);
  ASSERT_TRUE(connection->sent(2));
  harness.clock->advance(30s);
  ASSERT_TRUE(connection->sent(3));
  EXPECT_FALSE(logs.contains("relay went quiet"));
  harness.clock->advance(30s);
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_TRUE(logs.contains("[remote-mcp] relay went quiet, reconnecting"));
  EXPECT_EQ(connection->all_sent().size(), 4u);
  pass_first_pause();
  EXPECT_NE(relay->connection(1), nullptr) << "reconnects after its pause";
}

TEST_F(RelayLinkTest, ARelayThatAnswersPingsKeepsTheConnection) {
  auto connection = connect();
  (void)connection->sent(1);
  connection->deliver_text("pong");
  for (int i = 0; i < 6; ++i)
    answer_next_ping(*connection);
  EXPECT_FALSE(connection->closed());
  EXPECT_FALSE(logs.contains("relay went quiet"));
  EXPECT_FALSE(logs.contains("unreadable message"));
}

TEST_F(RelayLinkTest, ACodeAskedForOfflineGoesOutAfterTheAppsRequest) {
  harness.shared->set_code_wanted(true);
  auto connection = connect();
  auto sent = first_sent(*connection, 3);
  EXPECT_EQ(sent, (std::multiset<std::string>{"ping", std::string(kApps), std::string(kCode)}));
  std::vector<std::string> order;
  for (const auto& text : connection->all_sent())
    if (text != kPing) order.push_back(text);
  EXPECT_EQ(order, (std::vector<std::string>{std::string(kApps), std::string(kCode)}));
}

TEST_F(RelayLinkTest, ACodeLastsSixHundredSecondsThenTheIdleLinkStops) {
  harness.shared->set_code_wanted(true);
  auto connection = connect();
  (void)connection->sent(2);
  connection->deliver_text(R"({"t":"code","code":"ABC-123"})");
  auto shown = harness.wait_status([](const RemoteStatus& s) { return s.link_code.has_value(); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->link_code, (LinkCode{"ABC-123", testing::ManualClock::kStartUnix + 600}));
  EXPECT_FALSE(harness.shared->code_wanted());

  for (int i = 0; i < 19; ++i)
    answer_next_ping(*connection);
  EXPECT_FALSE(connection->closed());
  harness.clock->advance(30s); // 600 seconds after the code arrived
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_EQ(harness.remote_access(1), std::vector<bool>{false});
  harness.join();
  const RemoteStatus last = harness.published().back();
  EXPECT_FALSE(last.enabled);
  EXPECT_FALSE(last.connected);
  EXPECT_FALSE(last.link_code);
}

TEST_F(RelayLinkTest, ADisconnectRemovesTheCodeAtOnceAndKeepsTheApps) {
  auto connection = connect();
  connection->deliver_text(R"({"t":"apps","apps":[{"id":"a","client":"Claude","linkedAt":5}]})");
  connection->deliver_text(R"({"t":"code","code":"XYZ"})");
  ASSERT_TRUE(harness.wait_status([](const RemoteStatus& s) { return s.link_code.has_value(); }));
  connection->end();
  auto after = harness.wait_status(
      [](const RemoteStatus& s) { return !s.connected && !s.link_code && !s.apps.empty(); });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->apps, (std::vector<LinkedApp>{{"a", "Claude", 5, false}}));
  EXPECT_EQ(harness.remote_access(1), std::vector<bool>{true});
  EXPECT_TRUE(harness.clock->await_latest_wait(1s));
}

TEST_F(RelayLinkTest, AnEmptyAppsListStopsAnIdleLink) {
  auto connection = connect();
  connection->deliver_text(R"({"t":"apps","apps":[]})");
  ASSERT_TRUE(connection->wait_closed());
  harness.join();
  auto last = harness.published().back();
  EXPECT_FALSE(last.enabled);
  EXPECT_TRUE(last.apps.empty());
  EXPECT_EQ(harness.remote_access(1), std::vector<bool>{false});
}

TEST_F(RelayLinkTest, UnreadableAndUnknownMessagesChangeNothing) {
  auto connection = connect();
  (void)connection->sent(1);
  connection->deliver_text(R"({"t":"Open","s":"a","client":"c"})");
  connection->deliver_text("PONG");
  connection->deliver({RelayFrame::Kind::Other, {}});
  connection->deliver_text(R"({"t":"msg","s":"never-opened","m":{}})");
  connection->deliver_text(R"({"t":"close","s":"never-opened"})");
  connection->deliver_text(R"({"t":"code","code":"after"})");
  ASSERT_TRUE(harness.wait_status([](const RemoteStatus& s) { return s.link_code.has_value(); }));
  std::size_t unreadable = 0;
  for (const auto& line : logs.lines())
    unreadable += line.message.starts_with("[remote-mcp] unreadable message: ");
  EXPECT_EQ(unreadable, 2u);
  EXPECT_FALSE(connection->closed());
  EXPECT_EQ(connection->all_sent().size(), 2u);
}

TEST_F(RelayLinkTest, QueuedMessagesGoOutAndAFailedSendReconnects) {
  auto connection = connect();
  (void)connection->sent(1);
  ASSERT_TRUE(harness.wait_status([](const RemoteStatus& s) { return s.connected; }));
  EXPECT_TRUE(harness.shared->send_up(up::Revoke{"app-1"}));
  EXPECT_EQ(connection->sent(2), R"({"t":"revoke","id":"app-1"})");

  connection->break_sends();
  harness.clock->advance(30s);
  ASSERT_TRUE(connection->wait_closed());
  EXPECT_FALSE(harness.shared->send_up(up::Revoke{"while away"}));
  pass_first_pause();
  auto next = relay->connection(1);
  ASSERT_NE(next, nullptr);
  (void)next->sent(1); // the queue is in place before anything goes out
  EXPECT_TRUE(harness.shared->send_up(up::Revoke{"app-2"}));
  EXPECT_EQ(next->sent(2), R"({"t":"revoke","id":"app-2"})");
}

TEST(RelayLinkPause, DoublesUpToThirtyTwoSeconds) {
  const long expected[] = {1, 2, 4, 8, 16, 32, 32, 32};
  for (std::uint32_t attempt = 0; attempt < std::size(expected); ++attempt)
    EXPECT_EQ(reconnect_pause(attempt).count(), expected[attempt]);
  EXPECT_EQ(reconnect_pause(4'000'000'000u).count(), 32);
}

} // namespace
} // namespace vorma::app::remote_mcp
