/*
 * Drives the WebSocket connector against a test relay on this machine and compares what each side
 * received. The `RelaySocket` tests open a connection through `open_to`, act on either end, and
 * wait on a `FrameLog`, which passes frames from the connection's thread to the test's. The
 * `RelayLinkOverWebSocket` tests run a whole link over the same connector, with a clock the test
 * moves by hand. In both, the frame log or log capture has to exist before the connection or link
 * that feeds it.
 */
#include "app/remote_mcp/relay_socket.h"

#include <set>

#include <gtest/gtest.h>

#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "app/remote_mcp/testing/link_harness.h"
#include "app/remote_mcp/testing/test_relay.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::remote_mcp {
namespace {

using namespace std::chrono_literals;
using testing::TestRelay;

// The frames a connection hands on, for a test to wait on.
class FrameLog {
public:
  // The handler keeps a pointer to this log, so the log must outlive the connection; the tests
  // declare it first, which destroys it last.
  FrameHandler handler() {
    return [this](RelayFrame frame) {
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
      }
      // Notified after the lock is released, so a woken waiter can take the mutex at once.
      changed_.notify_all();
    };
  }
  // Waits up to 10 seconds for frame `index`, counted from 0, and gives nullopt when it does not
  // come. It returns a copy, because a later `push_back` may move the vector's storage.
  std::optional<RelayFrame> frame(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 10s, [&] { return frames_.size() > index; })) return std::nullopt;
    return frames_[index];
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RelayFrame> frames_;
};

// Points OpenSSL's default certificate file at `file` for one test.
struct CertificateFile : llm::testing::ScopedEnv {
  explicit CertificateFile(const std::string& file) : ScopedEnv("SSL_CERT_FILE", file.c_str()) {}
};

RelayConnectRequest request_to(const TestRelay& relay, std::string key = "0123abcd") {
  return {.endpoint = relay.endpoint(),
          .target = link_connect_target("00ff"),
          .authorization = "Bearer " + key};
}

// A connection to `relay` and the relay's side of it; null members when it failed.
struct Opened {
  std::unique_ptr<RelayConnection> connection;
  std::shared_ptr<testing::RelayPeer> peer;
};
Opened open_to(TestRelay& relay, FrameLog& frames) {
  // The connector is a temporary that is gone after this statement, so these tests also rely on a
  // connection outliving the connector that made it.
  auto connection = websocket_relay_connector()->connect(request_to(relay), frames.handler());
  EXPECT_TRUE(connection) << connection.error().message;
  if (!connection) return {};
  // Peer 0 is the relay's first connection, so this helper suits one call for each relay.
  return {std::move(*connection), relay.peer(0)};
}

TEST(RelaySocket, TheHandshakeAddsOnlyTheAuthorizationHeader) {
  TestRelay relay;
  FrameLog frames;
  auto [connection, peer] = open_to(relay, frames);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(peer->target, "/link/connect?id=00ff");
  EXPECT_EQ(peer->header("authorization"), "Bearer 0123abcd");
  EXPECT_EQ(peer->header("host"), fmt::format("127.0.0.1:{}", relay.port()));
  std::set<std::string> names;
  for (const auto& [name, value] : peer->headers)
    names.insert(name);
  // Compared for equality and not for containment, so one extra header, such as a User-Agent,
  // fails the test.
  EXPECT_EQ(names, (std::set<std::string>{"host", "upgrade", "connection", "sec-websocket-key",
                                          "sec-websocket-version", "authorization"}));
}

TEST(RelaySocket, CarriesTextBothWaysAndReportsOtherFramesAndTheEnd) {
  TestRelay relay;
  FrameLog frames;
  auto [connection, peer] = open_to(relay, frames);
  ASSERT_NE(peer, nullptr);

  EXPECT_TRUE(connection->send_text("ping"));
  EXPECT_TRUE(connection->send_text(R"({"t":"apps?"})"));
  EXPECT_EQ(peer->text(0), "ping");
  EXPECT_EQ(peer->text(1), R"({"t":"apps?"})");

  peer->send_text("pong");
  peer->send_binary("\x01\x02");
  peer->send_ping();
  peer->close();
  // One entry for each peer call above, in order: text, binary, ping, close.
  const RelayFrame::Kind expected[] = {RelayFrame::Kind::Text, RelayFrame::Kind::Other,
                                       RelayFrame::Kind::Other, RelayFrame::Kind::Ended};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto frame = frames.frame(i);
    ASSERT_TRUE(frame) << i;
    EXPECT_EQ(frame->kind, expected[i]) << i;
  }
  EXPECT_EQ(frames.frame(0)->text, "pong");
  connection->close();
  // Sending after `close` reports false instead of throwing or reaching the peer.
  EXPECT_FALSE(connection->send_text("late"));
}

TEST(RelaySocket, AFrameOverFourMebibytesEndsTheConnection) {
  TestRelay relay;
  FrameLog frames;
  auto [connection, peer] = open_to(relay, frames);
  ASSERT_NE(peer, nullptr);
  // The limit is inclusive: 4 << 20 is 4194304 bytes, which still arrives whole, while 4194305
  // bytes end the connection. The second frame's text is never handed on; `Ended` takes its place.
  peer->send_text(std::string(kMaxFrameBytes, 'a'));
  peer->send_text(std::string(kMaxFrameBytes + 1, 'b'));
  auto fits = frames.frame(0);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->text.size(), kMaxFrameBytes);
  auto too_big = frames.frame(1);
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->kind, RelayFrame::Kind::Ended);
}

TEST(RelaySocket, FailuresComeBackAsText) {
  TestRelay relay;
  FrameLog frames;
  // The CR LF inside the key would split the header and add a second one. The connector has to
  // refuse the value, and the handshake count at the end of the test confirms that the relay saw
  // none.
  auto bad_key =
      websocket_relay_connector()->connect(request_to(relay, "k\r\nX-Evil: 1"), frames.handler());
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error().message, "failed to parse header value");

  RelayConnectRequest refused = request_to(relay);
  {
    // This relay is destroyed at the closing brace, before the connect, so its endpoint names a
    // port it no longer listens on. The exact error text comes from below the connector, so the
    // test asks only that there is some.
    TestRelay gone;
    refused.endpoint = gone.endpoint();
  }
  auto no_relay = websocket_relay_connector()->connect(refused, frames.handler());
  ASSERT_FALSE(no_relay);
  EXPECT_FALSE(no_relay.error().message.empty());
  EXPECT_EQ(relay.handshakes(), 0u);
}

TEST(RelaySocket, TlsTrustsTheCertificateFileAndRefusesAnUnknownIssuer) {
  vorma::testing::TempFolder dir("vorma-relay-tls");
  TestRelay relay(TestRelay::Security::Tls);
  TestRelay stranger(TestRelay::Security::Tls);
  FrameLog frames;
  {
    // Set before the connect, which reads the certificate file, and ended with this block so that
    // the second bundle replaces it instead of overlapping.
    CertificateFile trusted(relay.write_ca_bundle(dir.path() / "ca.pem"));
    auto [connection, peer] = open_to(relay, frames);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(connection->send_text("ping"));
    EXPECT_EQ(peer->text(0), "ping");
  }
  // The same relay is tried again, now with only the other relay's issuer in the bundle, so the
  // certificate itself is unchanged and just the trust differs.
  CertificateFile other(stranger.write_ca_bundle(dir.path() / "other.pem"));
  auto refused = websocket_relay_connector()->connect(request_to(relay), frames.handler());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("tls: ")) << refused.error().message;
}

TEST(RelayLinkOverWebSocket, ConnectsAsksAndReconnectsAfterAClose) {
  TestRelay relay;
  testing::LinkHarness harness(websocket_relay_connector(), relay.endpoint());
  harness.start();
  auto first = relay.peer(0);
  ASSERT_NE(first, nullptr);
  // A set, so either order of the two opening frames passes.
  EXPECT_EQ(std::set<std::string>({*first->text(0), *first->text(1)}),
            (std::set<std::string>{"ping", R"({"t":"apps?"})"}));
  first->send_text(R"({"t":"code","code":"W-1"})");
  ASSERT_TRUE(harness.wait_status([](const RemoteStatus& s) { return s.link_code.has_value(); }));

  first->close();
  ASSERT_TRUE(harness.wait_status([](const RemoteStatus& s) { return !s.connected; }));
  // The link must already be waiting on the clock before the clock moves; advancing earlier could
  // leave it in a pause that nothing ends.
  ASSERT_TRUE(harness.clock->await_latest_wait(1s)) << "the pause after the close";
  harness.clock->advance(1s);
  auto second = relay.peer(1);
  ASSERT_NE(second, nullptr);
  // An equal target and authorization show that the reconnect uses the same credential and does
  // not make a new one.
  EXPECT_EQ(second->target, first->target);
  EXPECT_EQ(second->header("authorization"), first->header("authorization"));
}

TEST(RelayLinkOverWebSocket, AnUntrustedCertificateIsLoggedAsATlsFailure) {
  vorma::testing::TempFolder dir("vorma-relay-untrusted");
  TestRelay relay(TestRelay::Security::Tls);
  TestRelay stranger(TestRelay::Security::Tls);
  CertificateFile other(stranger.write_ca_bundle(dir.path() / "other.pem"));
  vorma::testing::LogCapture logs;
  testing::LinkHarness harness(websocket_relay_connector(), relay.endpoint());
  harness.start();
  // The first wait on the clock comes after the failed attempt, so by then the log line has been
  // written.
  ASSERT_TRUE(harness.clock->wait_number(0)) << "the pause after the failed connect";
  EXPECT_TRUE(logs.contains("[remote-mcp] connect: tls: ")) << [&] {
    std::string all;
    for (const auto& line : logs.lines())
      all += line.message + "\n";
    return all;
  }();
  // TLS fails before the WebSocket handshake starts, so the relay counts none.
  EXPECT_EQ(relay.handshakes(), 0u);
}

} // namespace
} // namespace vorma::app::remote_mcp
