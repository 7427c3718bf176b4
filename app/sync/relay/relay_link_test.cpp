/*
 * Drives the relay link against a scripted relay that records what it receives and can be told to
 * accept, refuse, ignore or never close a connection. The tests open a link through the public
 * connect function, act on one end and check what the other end sees. They cover message
 * filtering, the size limit, the ways a link ends, pokes, closing, each way a connection attempt
 * can fail, and TLS. Waits for something expected use a far deadline, while the short ones show
 * that nothing more comes or let a limit run out.
 */
#include "app/sync/relay/relay_link.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "app/sync/pairing/watched_byte.h"
#include "app/sync/relay/testing/scripted_relay.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedPeer;
using testing::ScriptedRelay;
using vorma::sync::Bytes;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PeerArrived;
using vorma::sync::RelayEnded;
using vorma::sync::RelayEvent;
using vorma::sync::RelayFrame;

constexpr std::string_view kLabel = "ABCD2345";

// A negative wait gives a time already past, which one of the connect tests uses.
SteadyTime in(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }
// Far enough that only a fault reaches it.
SteadyTime far_deadline() { return in(10s); }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The event a receive gave, or a failure naming what it gave instead.
RelayEvent event_of(const RelayReceive& received) {
  // Anything but an event is recorded as a failure first, so the end returned below cannot make a
  // test that expects `RelayEnded{false}` pass by accident.
  if (const auto* event = std::get_if<RelayEvent>(&received)) return *event;
  ADD_FAILURE() << (std::holds_alternative<RelayPoked>(received) ? "poked" : "timed out");
  return RelayEnded{false};
}

// A link to a scripted relay and the relay's side of it.
class RelayLinkTest : public ::testing::Test {
protected:
  // The defaults give a plain relay that accepts the upgrade; the TLS fixture below changes only
  // the security.
  explicit RelayLinkTest(ScriptedRelay::Security security = ScriptedRelay::Security::Plain,
                         ScriptedRelay::Upgrade upgrade = ScriptedRelay::Upgrade::Accept)
      : relay_(security, upgrade) {}

  std::expected<std::unique_ptr<RelayLink>, PairingFailure>
  connect(SteadyTime deadline = far_deadline(),
          std::chrono::milliseconds connect_limit = kRelayConnectLimit) {
    return connect_pair_relay(relay_.endpoint(), kLabel, deadline, control_, connect_limit);
  }
  // The open link and the relay's peer; fails the test when either is missing.
  std::pair<std::unique_ptr<RelayLink>, std::shared_ptr<ScriptedPeer>> open() {
    // A failure here does not stop the calling test, so each one asserts that both halves are
    // there before using them.
    auto link = connect();
    if (!link) {
      ADD_FAILURE() << vorma::sync::debug_text(link.error());
      return {};
    }
    auto peer = relay_.peer(0);
    EXPECT_NE(peer, nullptr);
    return {std::move(*link), std::move(peer)};
  }

  ScriptedRelay relay_;
  WatchedByte control_;
};

TEST_F(RelayLinkTest, TheUpgradeNamesTheRoomAndThisProgram) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  EXPECT_EQ(peer->target, "/v1/pair/ABCD2345/ws");
  EXPECT_EQ(peer->header("user-agent"), std::string("vorma-linux/") + VORMA_VERSION);
  EXPECT_EQ(peer->header("host"), fmt::format("127.0.0.1:{}", relay_.port()));
  link->close(1s);
}

// The two near misses differ from the notice only by a space, after the colon or at the end, and
// the third names another type. None may reach the receiver, so the first event is the binary
// frame sent after them.
TEST_F(RelayLinkTest, DeliversThePeerNoticeAndFramesSkippingTheRest) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  peer->send_text(R"({"t": "peer"})");
  peer->send_text(R"({"t":"peer"} )");
  peer->send_text(R"({"t":"other"})");
  peer->send_ping();
  peer->send_binary(R"({"t":"peer"})"); // a frame, whatever its bytes
  peer->send_text(R"({"t":"peer"})");
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  peer->send_binary(std::string("\0\x01\xff", 3));
  EXPECT_EQ(event_of(link->recv(far_deadline())),
            RelayEvent(RelayFrame{bytes_of(R"({"t":"peer"})")}));
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(PeerArrived{}));
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayFrame{Bytes{0x00, 0x01, 0xff}}));
  // With everything expected taken, a short wait shows that the skipped messages left nothing
  // behind.
  EXPECT_TRUE(std::holds_alternative<RelayTimedOut>(link->recv(in(50ms))));
  link->close(1s);
}

// 65,536 bytes go through and 65,537 are refused, which pins the limit from both sides. The link
// stays usable after the refusal.
TEST_F(RelayLinkTest, SendsFramesUpToTheMessageLimit) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  const Bytes largest(kRelayMessageLimit, 0x5a);
  ASSERT_TRUE(link->send_frame(largest));
  EXPECT_EQ(peer->frame(0), largest);

  const Bytes too_large(kRelayMessageLimit + 1, 0x5b);
  EXPECT_EQ(link->send_frame(too_large), std::unexpected(std::string("pairing frame too large")));
  // Nothing of the refused frame went out: the next frame is the next one seen.
  ASSERT_TRUE(link->send_frame(bytes_of("after")));
  EXPECT_EQ(peer->frame(1), bytes_of("after"));
  link->close(1s);
}

// The frame at the limit is delivered first. The one a byte larger fails the read, and as that is
// not a close message with a reason, the end is not marked expired.
TEST_F(RelayLinkTest, ReceivesAFrameAtTheLimitAndEndsOnALargerOne) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  peer->send_binary(std::string(kRelayMessageLimit, 'a'));
  peer->send_binary(std::string(kRelayMessageLimit + 1, 'b'));
  EXPECT_EQ(event_of(link->recv(far_deadline())),
            RelayEvent(RelayFrame{Bytes(kRelayMessageLimit, 'a')}));
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayEnded{false}));
  link->close(1s);
}

// The reason is compared whole and with case, so a capital, an added mark or a leading space all
// give a plain end.
TEST_F(RelayLinkTest, OnlyTheReasonExpiredMarksTheEndExpired) {
  struct Case {
    std::optional<std::string> reason; // none: a close without a close frame
    bool expired;
  };
  const Case cases[] = {
      {"expired", true},   {"Expired", false}, {"expired!", false},
      {" expired", false}, {"", false},        {std::nullopt, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].reason.value_or("(no close frame)"));
    auto link = connect();
    ASSERT_TRUE(link);
    // Each round opens a new connection to the same relay, so the peer of round `i` is number `i`.
    auto peer = relay_.peer(i);
    ASSERT_NE(peer, nullptr);
    peer->close(cases[i].reason);
    const RelayEvent end = RelayEnded{cases[i].expired};
    EXPECT_EQ(event_of((*link)->recv(far_deadline())), end);
    // The end stays, as a closed socket does.
    EXPECT_EQ(event_of((*link)->recv(far_deadline())), end);
    (*link)->close(1s);
  }
}

// The link was cut but not closed by its owner, so the send is tried on the link's thread and
// brings back the socket's error, not the "link is closed" refusal.
TEST_F(RelayLinkTest, ACutConnectionEndsTheLinkAndSendingFails) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  peer->drop();
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayEnded{false}));
  auto sent = link->send_frame(bytes_of("late"));
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().starts_with("relay send: ")) << sent.error();
  link->close(1s);
}

TEST_F(RelayLinkTest, APokeWakesAWaitingReceiveOnce) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  // The pause gives the receive time to start waiting. Should the poke come earlier it is kept, so
  // the test does not depend on the timing.
  std::thread poker([&link] {
    std::this_thread::sleep_for(50ms);
    link->poke();
  });
  EXPECT_TRUE(std::holds_alternative<RelayPoked>(link->recv(far_deadline())));
  poker.join();

  // A poke before the receive counts, and comes before a waiting event.
  peer->send_binary("x");
  // Two pokes before one receive give a single `RelayPoked`: the receives below return the poke,
  // then the frame, then time out, with no second poke left over.
  link->poke();
  link->poke();
  EXPECT_TRUE(std::holds_alternative<RelayPoked>(link->recv(far_deadline())));
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayFrame{bytes_of("x")}));
  EXPECT_TRUE(std::holds_alternative<RelayTimedOut>(link->recv(in(50ms))));
  link->close(1s);
}

// The relay must see neither a code nor a reason. Beast reports a close message without a code as
// `close_code::none`.
TEST_F(RelayLinkTest, CloseSendsACloseWithoutACloseFrame) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  link->close(5s);
  const auto close = peer->close_received();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, boost::beast::websocket::close_code::none);
  EXPECT_TRUE(close->reason.empty());
  // The link is gone: the end, and no more sending.
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayEnded{false}));
  // Refused by the closed flag alone, without handing anything to a thread that has ended.
  EXPECT_EQ(link->send_frame(bytes_of("late")),
            std::unexpected(std::string("relay send: the link is closed")));
  link->close(5s); // a second close does nothing
}

// Dropping the link without calling `close` must still say goodbye to the relay in the same way.
TEST_F(RelayLinkTest, TheDestructorClosesTheLink) {
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  link.reset();
  const auto close = peer->close_received();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, boost::beast::websocket::close_code::none);
}

// This relay accepts the upgrade but does not answer the close, so the wait runs out after 200 ms
// and the I/O is stopped with the close still pending. The end is there to receive because `close`
// queues one itself.
TEST(RelayLinkClose, GivesUpOnARelayThatNeverAnswersTheClose) {
  ScriptedRelay relay(ScriptedRelay::Security::Plain, ScriptedRelay::Upgrade::Deaf);
  WatchedByte control;
  auto link = connect_pair_relay(relay.endpoint(), kLabel, far_deadline(), control);
  ASSERT_TRUE(link);
  (*link)->close(200ms); // returns once its limit has passed
  EXPECT_EQ(event_of((*link)->recv(far_deadline())), RelayEvent(RelayEnded{false}));
}

// The relay is reached and the request has the right path; only the 404 answer makes this a wrong
// code.
TEST(RelayLinkConnect, ANotFoundAnswerIsAWrongCode) {
  ScriptedRelay relay(ScriptedRelay::Security::Plain, ScriptedRelay::Upgrade::NotFound);
  WatchedByte control;
  auto link = connect_pair_relay(relay.endpoint(), kLabel, far_deadline(), control);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::WrongCode});
  EXPECT_EQ(vorma::sync::failure_text(link.error()),
            "That code didn't work. Check it and try again.");
  ASSERT_NE(relay.peer(0), nullptr);
  EXPECT_EQ(relay.peer(0)->target, "/v1/pair/ABCD2345/ws");
}

// The relay is destroyed at the end of the inner block while its address is kept, so the
// connection goes to a port where it no longer listens.
TEST(RelayLinkConnect, NoServerIsARelayConnectFailure) {
  SyncEndpoint nowhere;
  {
    ScriptedRelay gone;
    nowhere = gone.endpoint();
  }
  WatchedByte control;
  auto link = connect_pair_relay(nowhere, kLabel, far_deadline(), control);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind, PairingFailureKind::Broken);
  EXPECT_TRUE(link.error().text.starts_with("relay connect: ")) << link.error().text;
}

TEST(RelayLinkConnect, TheAddressRulesComeFirst) {
  WatchedByte control;
  // The `true` requires TLS, so the http address is refused by rule and nothing connects to the
  // port it names.
  auto link = connect_pair_relay({"http://127.0.0.1:1", true}, kLabel, far_deadline(), control);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), (PairingFailure{PairingFailureKind::Broken,
                                          "sync: the server address must use https"}));
}

// A relay that takes the connection and never answers the upgrade.
class SilentRelayTest : public ::testing::Test {
protected:
  std::expected<std::unique_ptr<RelayLink>, PairingFailure>
  connect(SteadyTime deadline, std::chrono::milliseconds connect_limit = kRelayConnectLimit) {
    return connect_pair_relay(relay_.endpoint(), kLabel, deadline, control_, connect_limit);
  }
  ScriptedRelay relay_{ScriptedRelay::Security::Plain, ScriptedRelay::Upgrade::Silent};
  WatchedByte control_;
};

// The limit of 200 ms comes well before the deadline 10 s away, so the failure names the limit and
// not an expired code.
TEST_F(SilentRelayTest, TheConnectLimitPassing) {
  auto link = connect(far_deadline(), 200ms);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), (PairingFailure{PairingFailureKind::Broken, "relay connect timed out"}));
}

// Here the order is reversed: the deadline of 200 ms comes before the default limit of 30 s, so
// the same silence is reported as an expired code.
TEST_F(SilentRelayTest, TheDeadlinePassingFirst) {
  auto link = connect(in(200ms));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::Expired});
  EXPECT_EQ(vorma::sync::failure_text(link.error()), "That code has expired.");
}

// Answered by the check before the timer is set, so the attempt ends before any lookup or
// connection starts.
TEST_F(SilentRelayTest, ADeadlineAlreadyPast) {
  auto link = connect(in(-1ms));
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::Expired});
}

// The cancel waits until the relay has the connection, so it arrives with a step under way and has
// to break it off. If no connection came, the assertion would only leave the thread's function,
// and the attempt would run on to its deadline.
TEST_F(SilentRelayTest, TheUserCancellingWhileItConnects) {
  std::thread canceller([this] {
    ASSERT_TRUE(relay_.wait_for_connection());
    control_.set(2);
  });
  auto link = connect(far_deadline());
  canceller.join();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::Cancelled});
}

// The value is set before anything watches it, so only reading it directly can notice the cancel.
TEST_F(SilentRelayTest, ACancelGivenBeforeTheConnectCounts) {
  control_.set(2);
  auto link = connect(far_deadline());
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::Cancelled});
}

// The value 1 also sets off the watch but must be ignored: the attempt goes on until its own limit
// of 300 ms and fails as timed out, not as cancelled.
TEST_F(SilentRelayTest, OtherControlValuesDoNotCancel) {
  std::thread confirmer([this] {
    ASSERT_TRUE(relay_.wait_for_connection());
    control_.set(1);
  });
  auto link = connect(far_deadline(), 300ms);
  confirmer.join();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), (PairingFailure{PairingFailureKind::Broken, "relay connect timed out"}));
}

// Points OpenSSL's default certificate file at `file` for one test.
struct CertificateFile : llm::testing::ScopedEnv {
  explicit CertificateFile(const std::string& file) : ScopedEnv("SSL_CERT_FILE", file.c_str()) {}
};

class TlsRelayLinkTest : public RelayLinkTest {
protected:
  TlsRelayLinkTest() : RelayLinkTest(ScriptedRelay::Security::Tls) {}
  vorma::testing::TempFolder dir_{"vorma-pair-relay-tls"};
};

TEST_F(TlsRelayLinkTest, CarriesFramesOverTlsWithTheTrustedCertificate) {
  CertificateFile trusted(relay_.write_ca_bundle(dir_.path() / "ca.pem"));
  auto [link, peer] = open();
  ASSERT_TRUE(link && peer);
  EXPECT_EQ(peer->header("host"), fmt::format("localhost:{}", relay_.port()));
  ASSERT_TRUE(link->send_frame(bytes_of("sealed")));
  EXPECT_EQ(peer->frame(0), bytes_of("sealed"));
  peer->send_binary("back");
  EXPECT_EQ(event_of(link->recv(far_deadline())), RelayEvent(RelayFrame{bytes_of("back")}));
  link->close(1s);
}

// The second relay only supplies a foreign certificate file; the link still goes to the fixture's
// own relay. The handshake fails, so the error starts with "relay connect: " and the upgrade
// request, which comes after it, is not sent.
TEST_F(TlsRelayLinkTest, RefusesACertificateItDoesNotTrust) {
  ScriptedRelay stranger(ScriptedRelay::Security::Tls);
  CertificateFile other(stranger.write_ca_bundle(dir_.path() / "stranger.pem"));
  auto link = connect();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind, PairingFailureKind::Broken);
  EXPECT_TRUE(link.error().text.starts_with("relay connect: ")) << link.error().text;
  EXPECT_EQ(relay_.requests(), 0u) << "no upgrade request reached the relay";
}

} // namespace
} // namespace vorma::app::sync
