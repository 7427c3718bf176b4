/*
 * Exercises message passing and the key exchange over in-memory relay links. The fixture holds
 * both ends of one channel, so a test can send through A and read on B, or put a hand-written
 * plaintext inside a valid frame. The handshake tests run both desktops at once, one on its own
 * thread, because each waits for the other's frames. Failures are compared whole, text included,
 * so a changed sentence breaks these tests.
 */
#include "app/sync/pairing/pair_messaging.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/sync/relay/testing/memory_relay.h"

namespace vorma::app::sync {
namespace {

using testing::memory_relay_pair;
using testing::MemoryRelayLink;
using vorma::sync::PairChannel;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairMsg;
using vorma::sync::PairSide;

constexpr std::string_view kLabel = "ABCD2345";

vorma::sync::Key32 key_of(std::uint8_t fill) {
  vorma::sync::Key32 key;
  key.fill(fill);
  return key;
}

vorma::sync::Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

PairingFailure broken(std::string text) { return {PairingFailureKind::Broken, std::move(text)}; }

// Two ends of one channel over two joined relay links.
struct ChannelFixture : ::testing::Test {
  std::shared_ptr<MemoryRelayLink> a;
  std::shared_ptr<MemoryRelayLink> b;
  // The two ends hold the same keys in opposite order, so what A seals with its sending key B
  // opens with its receiving key.
  PairChannel a_channel{key_of(1), key_of(2)};
  PairChannel b_channel{key_of(2), key_of(1)};
  WatchedByte answer;

  void SetUp() override { std::tie(a, b) = memory_relay_pair(); }

  // Watches the fixture's shared answer, so a cancel set in a test stays in force for later waits
  // of that test. The default of 5 seconds only keeps a broken test from hanging.
  AttemptWaits waits_on_b(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return AttemptWaits(*b, answer, std::chrono::steady_clock::now() + limit);
  }
  // A frame sealed by A's end holding `plaintext`, delivered to B.
  void deliver_sealed(std::string_view plaintext) {
    // Skips send_pair_msg, so the plaintext may be something the encoder would not write, such as
    // broken JSON or an overlong field.
    b->deliver(
        vorma::sync::RelayFrame{vorma::sync::seal_frame(a_channel, bytes_of(plaintext)).value()});
  }
};

TEST_F(ChannelFixture, a_message_sent_on_one_end_reads_back_on_the_other) {
  const PairMsg hello = vorma::sync::PairHello{{}, "Studio"};
  ASSERT_TRUE(send_pair_msg(*a, a_channel, hello));
  auto waits = waits_on_b();
  auto got = recv_pair_msg(waits, b_channel);
  ASSERT_TRUE(got) << vorma::sync::debug_text(got.error());
  EXPECT_EQ(*got, hello);
}

TEST_F(ChannelFixture, a_sealed_frame_of_the_relay_limit_goes_and_one_byte_more_is_refused) {
  // The welcome's encoded form with an empty profile, to size the profile text.
  const std::size_t bare = vorma::sync::encode_pair_msg(vorma::sync::PairWelcome{{}, ""}).size();
  // Each x takes one byte in the encoded message, so the fill is the limit less the tag and the
  // empty message. The sealed frame then lands exactly on the limit, and one more x puts it one
  // byte over.
  const std::size_t fill = kRelayMessageLimit - vorma::sync::kPairFrameTagSize - bare;
  ASSERT_TRUE(send_pair_msg(*a, a_channel, vorma::sync::PairWelcome{{}, std::string(fill, 'x')}));
  EXPECT_EQ(a->sent().back().size(), kRelayMessageLimit);

  auto refused =
      send_pair_msg(*a, a_channel, vorma::sync::PairWelcome{{}, std::string(fill + 1, 'x')});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), broken("pairing message too large for the relay"));
  // Still the one frame from the first send: the refused message did not reach the link.
  EXPECT_EQ(a->sent().size(), 1u);
}

TEST_F(ChannelFixture, a_send_on_a_closed_link_is_broken_with_the_links_text) {
  // Closing A's own end makes the link refuse the frame, and its text must come through unchanged
  // inside the Broken failure.
  a->close(std::chrono::milliseconds(0));
  auto sent = send_pair_msg(*a, a_channel, vorma::sync::PairingAbort{"bye"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), broken("relay send: the link is closed"));
}

// One way for a receive to fail: arrive puts the event on B's link, and expected is the exact
// failure that recv_pair_msg must give for it.
struct ReceivedCase {
  const char* name;
  std::function<void(ChannelFixture&)> arrive;
  PairingFailure expected;
};

TEST_F(ChannelFixture, what_arrives_instead_of_a_readable_message_ends_the_attempt) {
  // The trailing text case starts with a complete abort; it must be a codec error and not
  // Cancelled, which shows that the whole plaintext has to parse.
  const ReceivedCase cases[] = {
      {"peer signal", [](ChannelFixture& f) { f.b->peer_arrived(); },
       broken("unexpected peer signal")},
      {"room expired", [](ChannelFixture& f) { f.b->end(true); }, {PairingFailureKind::Expired}},
      {"link closed", [](ChannelFixture& f) { f.b->end(false); }, {PairingFailureKind::Cancelled}},
      {"frame of another key",
       [](ChannelFixture& f) {
         // Neither key matches the fixture's, so B cannot open the frame and fails before any
         // decoding.
         PairChannel stranger{key_of(9), key_of(9)};
         f.b->deliver(
             vorma::sync::RelayFrame{vorma::sync::seal_frame(stranger, bytes_of("{}")).value()});
       },
       broken("pairing failed: bad frame")},
      {"not JSON", [](ChannelFixture& f) { f.deliver_sealed("hello"); }, broken("codec error")},
      {"trailing text",
       [](ChannelFixture& f) { f.deliver_sealed(R"({"type":"abort","reason":"x"} x)"); },
       broken("codec error")},
      {"reason of 201 characters",
       [](ChannelFixture& f) {
         f.deliver_sealed(R"({"type":"abort","reason":")" + std::string(201, 'r') + "\"}");
       },
       broken("oversized pairing field")},
      {"abort",
       [](ChannelFixture& f) { f.deliver_sealed(R"({"type":"abort","reason":"no thanks"})"); },
       {PairingFailureKind::Cancelled}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh links and channels for each case, so that an ended link or a used channel does not
    // affect the next one.
    std::tie(a, b) = memory_relay_pair();
    a_channel = PairChannel{key_of(1), key_of(2)};
    b_channel = PairChannel{key_of(2), key_of(1)};
    c.arrive(*this);
    auto waits = waits_on_b();
    auto got = recv_pair_msg(waits, b_channel);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.expected);
  }
}

TEST_F(ChannelFixture, an_abort_of_200_characters_is_still_a_cancel_not_oversized) {
  // The largest reason allowed; with 201 characters the table above expects the oversized failure.
  deliver_sealed(R"({"type":"abort","reason":")" + std::string(200, 'r') + "\"}");
  auto waits = waits_on_b();
  auto got = recv_pair_msg(waits, b_channel);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), PairingFailure{PairingFailureKind::Cancelled});
}

TEST_F(ChannelFixture, a_receive_ends_at_the_deadline_and_at_the_users_cancel) {
  {
    // The inner scope ends this watch before the next one starts on the same answer and link.
    auto waits = waits_on_b(std::chrono::milliseconds(30));
    auto got = recv_pair_msg(waits, b_channel);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), PairingFailure{PairingFailureKind::Expired});
  }
  auto waits = waits_on_b();
  // The cancel may land before the wait begins or while it blocks; both must end it as Cancelled,
  // so no sleep is needed.
  std::thread cancel([&] { answer.set(2); });
  auto got = recv_pair_msg(waits, b_channel);
  cancel.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), PairingFailure{PairingFailureKind::Cancelled});
}

struct Shaken {
  std::expected<vorma::sync::HandshakeSuccess, PairingFailure> a;
  std::expected<vorma::sync::HandshakeSuccess, PairingFailure> b;
};

// Runs the whole exchange between two desktops and returns both outcomes. Each link gets its peer
// signal before the waits start, so both handshakes find an event ready. Side B runs on its own
// thread and side A on the caller's; run one after the other, the first would wait for frames that
// nobody sends.
Shaken shake(std::string_view code_a, std::string_view code_b) {
  auto [a, b] = memory_relay_pair();
  a->peer_arrived();
  b->peer_arrived();
  WatchedByte answer_a, answer_b;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  AttemptWaits waits_a(*a, answer_a, deadline), waits_b(*b, answer_b, deadline);
  // Both start as failures, so a side that did not run could not pass for a success.
  Shaken out{std::unexpected(broken("not run")), std::unexpected(broken("not run"))};
  std::thread side_b([&] { out.b = run_pairing_handshake(waits_b, code_b, kLabel, PairSide::B); });
  out.a = run_pairing_handshake(waits_a, code_a, kLabel, PairSide::A);
  // Joined before returning, as the thread writes out.b and uses the links and waits of this
  // function.
  side_b.join();
  return out;
}

TEST(PairingHandshakeDriver, two_desktops_with_one_code_share_a_fingerprint_and_a_channel) {
  Shaken shaken = shake("123456", "123456");
  ASSERT_TRUE(shaken.a) << vorma::sync::debug_text(shaken.a.error());
  ASSERT_TRUE(shaken.b) << vorma::sync::debug_text(shaken.b.error());
  EXPECT_EQ(shaken.a->fingerprint, shaken.b->fingerprint);
  // Equal fingerprints alone would not show that the channels fit; a frame sealed by A and opened
  // by B does.
  auto sealed = vorma::sync::seal_frame(shaken.a->channel, bytes_of("ping")).value();
  EXPECT_EQ(vorma::sync::open_frame(shaken.b->channel, sealed).value(), bytes_of("ping"));
}

TEST(PairingHandshakeDriver, different_codes_fail_on_both_desktops) {
  Shaken shaken = shake("123456", "654321");
  ASSERT_FALSE(shaken.a);
  ASSERT_FALSE(shaken.b);
  // Both sides must name the mismatch; neither may succeed or merely run into its deadline.
  EXPECT_EQ(shaken.a.error(), broken("pairing failed: confirmation mismatch"));
  EXPECT_EQ(shaken.b.error(), broken("pairing failed: confirmation mismatch"));
}

TEST(PairingHandshakeDriver, a_bad_code_fails_before_anything_is_sent) {
  auto [a, b] = memory_relay_pair();
  a->peer_arrived();
  WatchedByte answer;
  AttemptWaits waits(*a, answer, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  // Five digits are one short. The peer signal is already waiting, so the empty list of sent
  // frames below shows that the code is checked before any event is answered.
  auto got = run_pairing_handshake(waits, "12345", kLabel, PairSide::A);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), broken("pairing failed: code must be 6 digits"));
  EXPECT_TRUE(a->sent().empty());
}

} // namespace
} // namespace vorma::app::sync
