/*
 * Checks the pairing channel by sealing on one end and opening on another whose keys are mirrored.
 * The tests set the public counters directly to reach values that could not be reached by sending
 * frames, and compare one frame with a direct libsodium call to pin the nonce layout. Since a
 * refused frame closes the receiving end, the tests that try many bad frames build new ends for
 * each one.
 */
#include "vorma-sync-core/pairing/pair_channel.h"

#include <limits>

#include <gtest/gtest.h>
#include <sodium.h>

#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/testing/text_mutations.h"

namespace vorma::sync {
namespace {

constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
const SyncCoreError kClosed{SyncErrorKind::Pairing, "channel closed"};
const SyncCoreError kBadFrame{SyncErrorKind::Pairing, "bad frame"};

Key32 key_of(std::uint8_t fill) {
  Key32 key{};
  key.fill(fill);
  return key;
}

// Side A's and side B's ends of one channel.
struct Ends {
  // The keys cross over: what A sends under key 1, B receives under key 1, and key 2 serves the
  // way back.
  PairChannel a{key_of(1), key_of(2)};
  PairChannel b{key_of(2), key_of(1)};
};

Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(SyncCorePairChannel, FramesOpenOnTheOtherEndInTheOrderTheyWereSealed) {
  Ends ends;
  // The empty message still makes a 16-byte frame, which is the tag alone, and it uses up a
  // counter value like the others.
  for (const std::string& message : {std::string(), std::string("{\"t\":\"hello\"}"),
                                     std::string(70000, 'x')}) {
    auto sealed = seal_frame(ends.a, text(message));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), message.size() + kPairFrameTagSize);
    auto opened = open_frame(ends.b, *sealed);
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, text(message));
  }
  EXPECT_EQ(ends.a.send_counter, 3u);
  EXPECT_EQ(ends.b.receive_counter, 3u);
  EXPECT_EQ(ends.a.receive_counter, 0u);
}

TEST(SyncCorePairChannel, NonceIsFourZeroBytesThenTheCounterBigEndian) {
  PairChannel channel{key_of(9), key_of(9)};
  // Eight different byte values, so a wrong byte order or offset in the nonce would change the
  // ciphertext.
  channel.send_counter = 0x0102030405060708;
  const Bytes plaintext = text("frame");
  auto sealed = seal_frame(channel, plaintext);
  ASSERT_TRUE(sealed);
  const std::uint8_t nonce[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  Bytes expected(plaintext.size() + 16);
  unsigned long long written = 0;
  ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_encrypt(expected.data(), &written, plaintext.data(),
                                                      plaintext.size(), nullptr, 0, nullptr, nonce,
                                                      key_of(9).data()),
            0);
  EXPECT_EQ(*sealed, expected);
}

TEST(SyncCorePairChannel, AFrameThatDoesNotOpenClosesTheChannelForGood) {
  struct Case {
    const char* name;
    // The frame handed to side B, given side A's first two sealed frames.
    Bytes (*frame)(const Bytes& first, const Bytes& second);
  };
  const Case cases[] = {
      {"sealed with counter 1 while 0 is expected",
       [](const Bytes&, const Bytes& second) { return second; }},
      {"one byte changed", [](const Bytes& first, const Bytes&) {
         Bytes f = first;
         f[0] ^= 1;
         return f;
       }},
      {"tag cut short", [](const Bytes& first, const Bytes&) {
         return Bytes(first.begin(), first.end() - 1);
       }},
      {"shorter than a tag", [](const Bytes&, const Bytes&) { return Bytes(15, 0); }},
      {"empty", [](const Bytes&, const Bytes&) { return Bytes{}; }},
  };
  for (const Case& c : cases) {
    Ends ends;
    // Both frames are sealed before B opens anything, so the second one has nonce 1 while B still
    // expects 0.
    const Bytes first = *seal_frame(ends.a, text("one"));
    const Bytes second = *seal_frame(ends.a, text("two"));
    auto opened = open_frame(ends.b, c.frame(first, second));
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), kBadFrame) << c.name;
    EXPECT_EQ(opened.error().text(), "pairing failed: bad frame");
    EXPECT_TRUE(ends.b.closed) << c.name;
    // B's receive counter is still 0, so this untouched first frame would open if the channel were
    // not closed. The refusal therefore comes from the closed flag.
    EXPECT_EQ(open_frame(ends.b, first).error(), kClosed) << c.name;
    EXPECT_EQ(seal_frame(ends.b, text("x")).error(), kClosed) << c.name;
  }
}

TEST(SyncCorePairChannel, TheLastCounterIsNeverUsed) {
  Ends ends;
  ends.a.send_counter = kLast;
  auto sealed = seal_frame(ends.a, text("x"));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), (SyncCoreError{SyncErrorKind::Pairing, "counter exhausted"}));
  EXPECT_EQ(ends.a.send_counter, kLast);
  EXPECT_FALSE(ends.a.closed);

  // The highest counter that still carries a frame. Sealing and opening it moves both counters to
  // kLast, where A can seal nothing more and B refuses whatever arrives.
  ends.a.send_counter = kLast - 1;
  ends.b.receive_counter = kLast - 1;
  auto before_last = seal_frame(ends.a, text("y"));
  ASSERT_TRUE(before_last);
  ASSERT_TRUE(open_frame(ends.b, *before_last));
  EXPECT_EQ(open_frame(ends.b, *before_last).error(), kBadFrame);
  EXPECT_TRUE(ends.b.closed);
}

TEST(SyncCorePairChannel, SeededMutationsOfASealedFrameAreRefused) {
  testing::TextMutator mutator(5150);
  Ends sample;
  const Bytes good = *seal_frame(sample.a, text(R"({"t":"abort","reason":"no"})"));
  for (int round = 0; round < 400; ++round) {
    const std::string mutant_text = mutator.mutate(std::string(good.begin(), good.end()));
    const Bytes mutant(mutant_text.begin(), mutant_text.end());
    // New ends start at counter 0 with the same keys as the sample, so an unchanged frame opens
    // and an earlier refusal cannot affect this round.
    Ends ends;
    auto opened = open_frame(ends.b, mutant);
    if (mutant == good) {
      EXPECT_TRUE(opened);
    } else {
      ASSERT_FALSE(opened) << to_hex(mutant);
      EXPECT_EQ(opened.error(), kBadFrame);
    }
  }
}

} // namespace
} // namespace vorma::sync
