/*
 * Tests the SPAKE2 exchange against python-spake2 in a separate process, between two ends of its
 * own, and with messages that must be refused. Ends are started from fixed seeds, and each one's
 * finish is given the message of the other side. Different passwords do not make finish fail: both
 * ends still get a key, so agreement is judged by comparing the keys. The comparison with Python
 * depends on the interpreter and its spake2 module being installed.
 */
#include "vorma-sync-core/pairing/spake2.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/source_tree.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/testing/text_mutations.h"
#include "vorma-sync-core/testing/run_program.h"

namespace vorma::sync {
namespace {

namespace fs = std::filesystem;
using vorma::sync::testing::run_program;

const fs::path kPython = "/usr/bin/python3";
const std::string kIdA = "vorma-sync/v1/pair/A7K3M9Q2X";
const std::string kIdB = "vorma-sync/v1/pair/B7K3M9Q2X";

// The view borrows the characters of text and holds only while that string lives. Spake2::start
// copies the password and identities, so a view made for the call is enough.
ByteView bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Gives the same bytes for the same seed, so messages and keys repeat from run to run. Each draw
// has 32 bits, of which the cast keeps the low 8.
std::array<std::uint8_t, 64> random_of(unsigned seed) {
  std::mt19937 random(seed);
  std::array<std::uint8_t, 64> out{};
  for (auto& b : out)
    b = static_cast<std::uint8_t>(random());
  return out;
}

// Both sides pass the identities in the same order, A's first, because finish hashes them into the
// key in that order; swapping them on one end would give a different key.
Spake2 start(PairSide side, const std::string& password, unsigned seed = 1) {
  const auto random = random_of(seed);
  return Spake2::start(side, bytes_of(password), bytes_of(kIdA), bytes_of(kIdB), random);
}

Bytes bytes_from_hex(const std::string& text) {
  auto bytes = parse_hex(text);
  EXPECT_TRUE(bytes) << text;
  // Bad hex is recorded as a failure above, and the empty result lets the test run on to its own
  // checks instead of stopping on a missing value.
  return bytes.value_or(Bytes{});
}

// finish gives this same error for each refusal, so it does not show which check turned the
// message down.
const SyncCoreError kExchangeFailed{SyncErrorKind::Pairing, "key exchange failed"};

// --- agreement with python-spake2 -----------------------------------------

fs::path peer_script() {
  return vorma::testing::source_tree_path("vorma-sync-core/pairing/testing/spake2_peer.py");
}

bool python_spake2_installed() {
  // Tested first so that no process is started for an interpreter that is not there.
  if (!testing::program_installed(kPython)) return false;
  vorma::testing::TempFolder scratch{"vorma-spake2-interop"};
  return run_program(kPython, {"-c", "import spake2"}, scratch.path()).exit_code == 0;
}

struct PeerAnswer {
  Bytes message;
  Bytes key;
};

// python-spake2 plays `side` with `password`, answering `ours`.
PeerAnswer python_peer(PairSide side, const std::string& password, const Spake2Message& ours) {
  vorma::testing::TempFolder scratch{"vorma-spake2-interop"};
  const fs::path in = scratch.path() / "ours.hex";
  const fs::path out = scratch.path() / "theirs.hex";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script reads it.
  std::ofstream(in) << to_hex(ours) << "\n";
  // The enum value is the letter itself, so side A is passed to the script as "A".
  const std::string side_text(1, static_cast<char>(side));
  auto ran = run_program(
      kPython, {peer_script().string(), side_text, password, kIdA, kIdB, in.string(), out.string()},
      scratch.path());
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  std::ifstream answer(out);
  std::string message_hex, key_hex;
  // Reads two words split by white space, the message and then the key. If the script wrote
  // nothing, both stay empty and the caller's size check ends the test.
  answer >> message_hex >> key_hex;
  return {bytes_from_hex(message_hex), bytes_from_hex(key_hex)};
}

struct InteropCase {
  const char* name;
  PairSide ours;
  std::string our_password;
  std::string their_password;
  bool agree;
};

class SyncCoreSpake2Interop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(SyncCoreSpake2Interop, AgreesWithPythonSpake2ExactlyWhenThePasswordsMatch) {
  if (!python_spake2_installed()) VORMA_SKIP_MISSING("/usr/bin/python3 cannot import spake2");
  // A missing module skips the test, but a missing script fails it: the script belongs to the
  // source tree, so its absence means the path is set up wrongly.
  ASSERT_TRUE(fs::exists(peer_script()))
      << peer_script() << " missing: VORMA_TEST_SOURCE_DIR names the repository root";
  const InteropCase& c = GetParam();
  for (unsigned seed : {1u, 2u, 3u}) {
    const Spake2 ours = start(c.ours, c.our_password, seed);
    const PeerAnswer theirs = python_peer(other_side(c.ours), c.their_password, ours.message());
    ASSERT_EQ(theirs.message.size(), kSpake2MessageSize);
    EXPECT_EQ(theirs.message[0], static_cast<std::uint8_t>(other_side(c.ours)));
    auto key = ours.finish(theirs.message);
    ASSERT_TRUE(key) << key.error().text();
    // The comparison must equal the expected flag, so the rows with differing codes fail if the
    // keys happen to match: 123456 against 123457 has to give two different keys.
    EXPECT_EQ(Bytes(key->begin(), key->end()) == theirs.key, c.agree) << seed;
  }
}

// The row with 000042 would disagree if just one side read the code as a number, since 42 without
// its zeros is another password.
INSTANTIATE_TEST_SUITE_P(
    BothWays, SyncCoreSpake2Interop,
    ::testing::Values(InteropCase{"WeAreA", PairSide::A, "123456", "123456", true},
                      InteropCase{"WeAreB", PairSide::B, "123456", "123456", true},
                      InteropCase{"WeAreALeadingZeros", PairSide::A, "000042", "000042", true},
                      InteropCase{"WeAreAOtherCode", PairSide::A, "123456", "123457", false},
                      InteropCase{"WeAreBOtherCode", PairSide::B, "123456", "654321", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- two ends of our own ------------------------------------------------------

TEST(SyncCoreSpake2, BothEndsDeriveOneKeyFromOnePasswordAndDifferentKeysOtherwise) {
  struct Case {
    std::string a_password;
    std::string b_password;
    bool agree;
  };
  // 123465 has the digits of 123456 with the last two swapped, so the order of the digits has to
  // count.
  for (const Case& c :
       {Case{"123456", "123456", true}, Case{"123456", "123465", false}, Case{"", "", true}}) {
    const Spake2 a = start(PairSide::A, c.a_password, 7);
    const Spake2 b = start(PairSide::B, c.b_password, 8);
    auto key_a = a.finish(b.message());
    auto key_b = b.finish(a.message());
    ASSERT_TRUE(key_a && key_b) << c.a_password << "/" << c.b_password;
    EXPECT_EQ(*key_a == *key_b, c.agree) << c.a_password << "/" << c.b_password;
  }
}

TEST(SyncCoreSpake2, MessagesOpenWithTheSideByteAndDifferForEachSecret) {
  const Spake2 a = start(PairSide::A, "123456", 1);
  const Spake2 again = start(PairSide::A, "123456", 2);
  const Spake2 b = start(PairSide::B, "123456", 1);
  EXPECT_EQ(a.message()[0], 'A');
  EXPECT_EQ(b.message()[0], 'B');
  // The two ends differ in nothing but the seed, so the difference comes from the secret scalar
  // alone.
  EXPECT_NE(a.message(), again.message());
}

// --- messages refused ------------------------------------------------------

Bytes with_side(char side, const std::string& element_hex) {
  // With 64 hex characters the result is 1 + 32 = 33 bytes, which passes the size check in finish,
  // so the element itself decides.
  Bytes out{static_cast<std::uint8_t>(side)};
  put_bytes(out, bytes_from_hex(element_hex));
  return out;
}

TEST(SyncCoreSpake2, RefusesAnyMessageThatIsNotTheOtherSidesGroupElement) {
  const Spake2 a = start(PairSide::A, "123456", 1);
  const Spake2 b = start(PairSide::B, "123456", 2);
  const Spake2Message& good = b.message();
  // Our own element under the other side's byte passes the size, side and point checks; only the
  // comparison with our own element can refuse it.
  Bytes own_element_reflected(a.message().begin(), a.message().end());
  own_element_reflected[0] = 'B';
  Bytes not_on_curve(good.begin(), good.end());
  struct Case {
    const char* name;
    Bytes message;
  };
  // The first five rows fail on size or side byte; size is tested first, so byte 0 of the empty
  // message is never read. The rest carry B's byte and reach the element checks. An element is a
  // little-endian y: 01 00 ... is y = 1, ec ff ... 7f is p - 1, and ed ff ... 7f is p itself,
  // whose reduced form is 0.
  const Case cases[] = {
      {"empty", {}},
      {"32 bytes", Bytes(good.begin() + 1, good.end())},
      {"34 bytes",
       [&] {
         Bytes m(good.begin(), good.end());
         m.push_back(0);
         return m;
       }()},
      {"own side byte",
       [&] {
         Bytes m(good.begin(), good.end());
         m[0] = 'A';
         return m;
       }()},
      {"symmetric side byte",
       [&] {
         Bytes m(good.begin(), good.end());
         m[0] = 'S';
         return m;
       }()},
      {"identity",
       with_side('B', "0100000000000000000000000000000000000000000000000000000000000000")},
      {"order 2",
       with_side('B', "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"order 8",
       with_side('B', "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")},
      {"non-canonical y",
       with_side('B', "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"not on the curve",
       with_side('B', "0200000000000000000000000000000000000000000000000000000000000000")},
      {"outside the prime-order group",
       // the base point plus a point of order 2: on the curve, order 2L
       with_side('B', "9599999999999999999999999999999999999999999999999999999999999999")},
      {"our own element reflected", own_element_reflected},
  };
  for (const Case& c : cases) {
    // finish is const and changes nothing in the end it is called on, so one end can serve all the
    // rows.
    auto key = a.finish(c.message);
    ASSERT_FALSE(key) << c.name;
    EXPECT_EQ(key.error(), kExchangeFailed) << c.name;
    EXPECT_EQ(key.error().text(), "pairing failed: key exchange failed") << c.name;
  }
}

TEST(SyncCoreSpake2, SeededMutationsOfAPeerMessageGiveAKeyOrTheOneRefusal) {
  const Spake2 a = start(PairSide::A, "123456", 1);
  const Spake2 b = start(PairSide::B, "123456", 2);
  // The mutator works on strings, so the 33 raw bytes are carried as characters; building from
  // iterators keeps any zero byte.
  const std::string good(b.message().begin(), b.message().end());
  testing::TextMutator mutator(4242);
  for (int round = 0; round < 400; ++round) {
    const std::string mutant = mutator.mutate(good);
    auto key = a.finish(bytes_of(mutant));
    // A key is allowed too, because edits can leave the message valid, for instance when a byte is
    // replaced by the same value. Only the error of a refusal is checked.
    if (!key) {
      EXPECT_EQ(key.error(), kExchangeFailed) << to_hex(bytes_of(mutant));
    }
  }
}

} // namespace
} // namespace vorma::sync
