// The relay link against the local sync server's pairing relay: two
// desktops meeting in one room, as pairing uses it.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "app/sync/pairing/watched_byte.h"
#include "app/sync/relay/relay_link.h"
#include "app/sync/relay/testing/relay_receive.h"
#include "tests/sync_server/local_sync_server.h"

namespace vorma::app::sync {
namespace {

using testing::event_of;
using testing::far_deadline;
using testing::in;

using namespace std::chrono_literals;
using vorma::sync::Bytes;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PeerArrived;
using vorma::sync::RelayEnded;
using vorma::sync::RelayEvent;
using vorma::sync::RelayFrame;

class PairRelayServerTest : public ::testing::Test {
protected:
  // The `false` leaves TLS optional, which the local server's address needs to be accepted.
  SyncEndpoint endpoint() const { return {server_.base(), false}; }
  // Returns null after recording the failure, since `ADD_FAILURE` does not stop the test; callers
  // assert on the result before using it.
  std::unique_ptr<RelayLink> join(std::string_view label) {
    auto link = connect_pair_relay(endpoint(), label, far_deadline(), control_);
    if (!link) {
      ADD_FAILURE() << vorma::sync::debug_text(link.error());
      return nullptr;
    }
    return std::move(*link);
  }

  vorma::sync_server::LocalSyncServer server_;
  WatchedByte control_;
};

// Each side gets the peer notice, whichever joined first. A frame of exactly the limit, 65,536
// bytes, must cross the real server whole.
TEST_F(PairRelayServerTest, TwoSidesMeetAndCarryFramesBothWays) {
  server_.open_room("ABCD2345");
  auto a = join("ABCD2345");
  auto b = join("ABCD2345");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(event_of(a->recv(far_deadline())), RelayEvent(PeerArrived{}));
  EXPECT_EQ(event_of(b->recv(far_deadline())), RelayEvent(PeerArrived{}));

  const Bytes largest(kRelayMessageLimit, 0xa5);
  ASSERT_TRUE(a->send_frame(largest));
  EXPECT_EQ(event_of(b->recv(far_deadline())), RelayEvent(RelayFrame{largest}));
  ASSERT_TRUE(b->send_frame(Bytes{1, 2, 3}));
  EXPECT_EQ(event_of(a->recv(far_deadline())), RelayEvent(RelayFrame{Bytes{1, 2, 3}}));

  // One side leaving ends the room for the other, not as expired.
  a->close(5s);
  EXPECT_EQ(event_of(b->recv(far_deadline())), RelayEvent(RelayEnded{false}));
  b->close(5s);

  // Two joins make two visits, each with the label from the path and the user agent set during the
  // upgrade.
  const auto visits = server_.relay_visits();
  ASSERT_EQ(visits.size(), 2u);
  for (const auto& visit : visits) {
    EXPECT_EQ(visit.label, "ABCD2345");
    EXPECT_EQ(visit.user_agent, std::string("vorma-linux/") + VORMA_VERSION);
  }
}

TEST_F(PairRelayServerTest, ARoomThatRunsOutOfTimeEndsExpired) {
  // The room lasts 300 ms and no second side joins, so the first event is the end, with the
  // server's "expired" reason carried through as `true`.
  server_.open_room("ABCD2345", 300ms);
  auto a = join("ABCD2345");
  ASSERT_TRUE(a);
  EXPECT_EQ(event_of(a->recv(far_deadline())), RelayEvent(RelayEnded{true}));
  a->close(1s);
}

TEST_F(PairRelayServerTest, AnUnknownRoomIsAWrongCode) {
  // No room was opened under this label, so the server declines the upgrade and the link reports a
  // wrong code rather than a broken connection.
  auto link = connect_pair_relay(endpoint(), "ZZZZ9999", far_deadline(), control_);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), PairingFailure{PairingFailureKind::WrongCode});
  EXPECT_EQ(vorma::sync::failure_text(link.error()),
            "That code didn't work. Check it and try again.");
}

} // namespace
} // namespace vorma::app::sync
