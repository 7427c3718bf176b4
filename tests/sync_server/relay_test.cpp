#include <gtest/gtest.h>

#include "tests/sync_server/local_sync_server.h"
#include "tests/sync_server/testing/test_client.h"

namespace vorma::sync_server {
namespace {

using testing::RelayClient;
using testing::RelayEvent;

constexpr std::string_view kPeer = R"({"t":"peer"})";

class RelayRoom : public ::testing::Test {
protected:
  // Both sides seated and told of each other.
  void seat_both() {
    ASSERT_EQ(a->upgrade_status(), 101);
    b = std::make_unique<RelayClient>(server.port(), "ABCDEFGH", "vorma-linux/2");
    ASSERT_EQ(b->upgrade_status(), 101);
    for (RelayClient* side : {a.get(), b.get()}) {
      const RelayEvent notice = side->next();
      EXPECT_EQ(notice.kind, RelayEvent::Kind::Text);
      EXPECT_EQ(notice.data, kPeer);
    }
  }

  LocalSyncServer server;
  std::unique_ptr<RelayClient> a = [this] {
    server.open_room("ABCDEFGH");
    return std::make_unique<RelayClient>(server.port(), "ABCDEFGH", "vorma-linux/1");
  }();
  std::unique_ptr<RelayClient> b;
};

TEST_F(RelayRoom, AnUnknownRoomAnswers404) {
  RelayClient stranger(server.port(), "ZZZZZZZZ");
  EXPECT_EQ(stranger.upgrade_status(), 404);
}

TEST_F(RelayRoom, ForwardsBinaryMessagesUnchangedBothWays) {
  seat_both();
  const std::string largest(65'536, '\xa5');
  a->send_binary(largest);
  b->send_binary(std::string("\x00\x01\xff", 3));
  const RelayEvent at_b = b->next();
  EXPECT_EQ(at_b.kind, RelayEvent::Kind::Binary);
  EXPECT_EQ(at_b.data, largest);
  const RelayEvent at_a = a->next();
  EXPECT_EQ(at_a.kind, RelayEvent::Kind::Binary);
  EXPECT_EQ(at_a.data, std::string("\x00\x01\xff", 3));

  const auto visits = server.relay_visits();
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].label, "ABCDEFGH");
  EXPECT_EQ(visits[0].user_agent, "vorma-linux/1");
  EXPECT_EQ(visits[1].user_agent, "vorma-linux/2");
}

TEST_F(RelayRoom, AThirdSideIsTurnedAway) {
  seat_both();
  RelayClient third(server.port(), "ABCDEFGH");
  EXPECT_EQ(third.upgrade_status(), 404);
}

TEST_F(RelayRoom, OneSideClosingClosesTheOtherWithoutAReason) {
  seat_both();
  a->close();
  const RelayEvent ended = b->next();
  EXPECT_EQ(ended.kind, RelayEvent::Kind::Closed);
  EXPECT_FALSE(ended.close_coded);
  EXPECT_EQ(ended.data, "");
  // The room is over: nobody can come back into it.
  EXPECT_EQ(RelayClient(server.port(), "ABCDEFGH").upgrade_status(), 404);
}

TEST_F(RelayRoom, AMessageOverTheLimitEndsBothLinks) {
  seat_both();
  a->send_binary(std::string(65'537, 'x'));
  // The relay refuses it with a close that the sender answers on its next read.
  EXPECT_EQ(a->next().kind, RelayEvent::Kind::Closed);
  EXPECT_EQ(b->next().kind, RelayEvent::Kind::Closed);
}

TEST(RelayExpiry, ARoomThatRunsOutOfTimeClosesBothWithExpired) {
  LocalSyncServer server;
  server.open_room("QRSTVWXY", std::chrono::milliseconds(150));
  RelayClient a(server.port(), "QRSTVWXY");
  RelayClient b(server.port(), "QRSTVWXY");
  for (RelayClient* side : {&a, &b}) {
    EXPECT_EQ(side->next().data, kPeer);
    const RelayEvent ended = side->next();
    EXPECT_EQ(ended.kind, RelayEvent::Kind::Closed);
    EXPECT_EQ(ended.data, "expired");
  }
}

TEST(RelayExpiry, AnEmptyRoomThatRunsOutOfTimeIsGone) {
  LocalSyncServer server;
  server.open_room("QRSTVWXY", std::chrono::milliseconds(50));
  RelayClient alone(server.port(), "QRSTVWXY");
  ASSERT_EQ(alone.upgrade_status(), 101);
  const RelayEvent ended = alone.next();
  EXPECT_EQ(ended.kind, RelayEvent::Kind::Closed);
  EXPECT_EQ(ended.data, "expired");
  EXPECT_EQ(RelayClient(server.port(), "QRSTVWXY").upgrade_status(), 404);
}

} // namespace
} // namespace vorma::sync_server
