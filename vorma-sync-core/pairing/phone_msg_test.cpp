/*
 * Tests the JSON codec for phone pairing messages from four sides: the exact text written, the
 * round trip, hand-written texts to accept or refuse, and seeded mutations. The join and the
 * welcome are built from the roster fixtures, so keys, signatures and replies have realistic
 * lengths. Refusals are checked by error kind as well as by cause, since each one must be a Codec
 * error.
 */
#include "vorma-sync-core/pairing/phone_msg.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/testing/text_mutations.h"
#include "vorma-sync-core/phone_reply.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

// Only the mac is made up, as 64 letters c: the codec carries values as text, so no test here
// depends on it being a real proof.
PhoneJoin join_of_b() {
  const DeviceRecord phone = testing::phone_b();
  return {std::string(testing::kPublicB), "Pixel 8",
          to_hex(testing::join_sig_of(testing::keys_b(), phone)), std::string(64, 'c')};
}

PhoneWelcome welcome_to_b() {
  const PhoneReply reply =
      sign_phone_reply(testing::keys_a(), testing::group_one(), testing::phone_b().id,
                       testing::desktop_a().id, 1, Digest32{});
  return {to_hex(reply), "Studio"};
}

TEST(SyncCorePhoneMsg, WritesCompactJsonWithTypeFirstAndKeysInOrder) {
  const PhoneJoin join = join_of_b();
  const PhoneWelcome welcome = welcome_to_b();
  // to_hex writes two characters for each byte, so 304 characters stand for a signed reply of 152
  // bytes.
  ASSERT_EQ(welcome.reply.size(), 304u);
  struct Case {
    PhoneMsg msg;
    std::string text;
  };
  const Case cases[] = {
      {join, R"({"type":"phone_join","ed25519":")" + join.ed25519 +
                 R"(","name":"Pixel 8","join_sig":")" + join.join_sig + R"(","mac":")" + join.mac +
                 R"("})"},
      {welcome, R"({"type":"phone_welcome","reply":")" + welcome.reply + R"(","name":"Studio"})"},
      {PairingAbort{"cancelled"}, R"({"type":"abort","reason":"cancelled"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encode_phone_msg(c.msg), c.text);
}

TEST(SyncCorePhoneMsg, ReadsBackEveryMessageItWrites) {
  // The bytes \xe2\x80\x93 are an en dash in UTF-8, so text outside ASCII has to come back byte
  // for byte as well.
  const PhoneMsg messages[] = {
      join_of_b(),
      PhoneJoin{"", "", "", ""}, // values are checked by the phone runner, not here
      welcome_to_b(),
      PhoneWelcome{"", "Office \xe2\x80\x93 Anna"},
      PairingAbort{""},
  };
  for (const PhoneMsg& msg : messages) {
    const auto back = decode_phone_msg(encode_phone_msg(msg));
    // The streamed text is evaluated only when the assertion fails, so back.error() is not touched
    // on a good result. ASSERT also keeps a failed read from being dereferenced on the next line.
    ASSERT_TRUE(back) << encode_phone_msg(msg) << ": " << back.error().cause;
    EXPECT_EQ(*back, msg);
  }
}

TEST(SyncCorePhoneMsg, ReadsEachShapeOrRefusesItWithItsReason) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<PhoneMsg> msg; // or the reason below
    // The default lets rows that expect a message leave the reason out.
    std::string reason = {};
  };
  // The rows set out what the reader tolerates. Keys may come in another order, and keys the
  // variant does not use are ignored, even as numbers or given twice: "v" twice is read. A key the
  // variant does use may appear only once, so "name" twice is refused although both values are
  // equal.
  const Case cases[] = {
      {"type last, keys in another order",
       R"({"mac":"m","join_sig":"s","name":"n","ed25519":"e","type":"phone_join"})",
       PhoneJoin{"e", "n", "s", "m"}},
      {"values kept as given",
       R"({"type":"phone_join","ed25519":"XYZ","name":"","join_sig":"1","mac":"g"})",
       PhoneJoin{"XYZ", "", "1", "g"}},
      {"abort with a further key", R"({"type":"abort","reason":"x","at":1})", PairingAbort{"x"}},
      {"unknown key given twice", R"({"type":"phone_welcome","reply":"r","v":1,"name":"n","v":2})",
       PhoneWelcome{"r", "n"}},

      {"not JSON", "phone_join", std::nullopt, "not JSON"},
      {"an array", "[]", std::nullopt, "not a JSON object"},
      {"no type", R"({"reason":"x"})", std::nullopt, R"(missing key "type")"},
      {"a desktop's type", R"({"type":"hello","group_id":"000102030405060708090a0b0c0d0e0f"})",
       std::nullopt, R"(unknown type "hello")"},
      {"a desktop's join", R"({"type":"join","device":"","join_sig":"","name":""})", std::nullopt,
       R"(unknown type "join")"},
      {"join without mac", R"({"type":"phone_join","ed25519":"e","name":"n","join_sig":"s"})",
       std::nullopt, R"(missing key "mac")"},
      {"join without name", R"({"type":"phone_join","ed25519":"e","join_sig":"s","mac":"m"})",
       std::nullopt, R"(missing key "name")"},
      {"join name given twice",
       R"({"type":"phone_join","ed25519":"e","name":"n","name":"n","join_sig":"s","mac":"m"})",
       std::nullopt, R"(repeated key "name")"},
      {"join key a number",
       R"({"type":"phone_join","ed25519":5,"name":"n","join_sig":"s","mac":"m"})", std::nullopt,
       R"("ed25519" is not a string)"},
      {"welcome without name", R"({"type":"phone_welcome","reply":"r"})", std::nullopt,
       R"(missing key "name")"},
      {"welcome reply null", R"({"type":"phone_welcome","reply":null,"name":"n"})", std::nullopt,
       R"("reply" is not a string)"},
      {"abort without reason", R"({"type":"abort"})", std::nullopt, R"(missing key "reason")"},
  };
  for (const Case& c : cases) {
    const auto msg = decode_phone_msg(c.text);
    if (c.msg) {
      ASSERT_TRUE(msg) << c.name << ": " << msg.error().cause;
      EXPECT_EQ(*msg, *c.msg) << c.name;
      continue;
    }
    ASSERT_FALSE(msg) << c.name;
    EXPECT_EQ(msg.error().kind, SyncErrorKind::Codec) << c.name;
    // For text that does not parse, only the start of the cause is fixed, so whatever follows it
    // may vary. The other causes must match in full.
    if (c.reason == "not JSON")
      EXPECT_TRUE(msg.error().cause.starts_with("not JSON")) << c.name << ": " << msg.error().cause;
    else
      EXPECT_EQ(msg.error().cause, c.reason) << c.name;
  }
}

// Seeded mutations of every variant: a message or the reader's Codec error, never a crash.
TEST(SyncCorePhoneMsg, SurvivesMutatedInput) {
  const std::string samples[] = {
      encode_phone_msg(join_of_b()),
      encode_phone_msg(welcome_to_b()),
      encode_phone_msg(PairingAbort{"cancelled"}),
  };
  // The fixed seed makes a failure repeatable. One mutator serves the three samples and its state
  // carries over, so adding a sample or changing the number of rounds also changes the mutants
  // that come later.
  testing::TextMutator mutator(0xf0e);
  int read = 0;
  for (const std::string& good : samples) {
    for (int round = 0; round < 3000; ++round) {
      const std::string text = mutator.mutate(good);
      const auto msg = decode_phone_msg(text);
      if (!msg) {
        // ASSERT stops at the first bad mutant and prints it, where EXPECT could report thousands
        // of them: 3 samples times 3000 rounds make 9000 texts.
        ASSERT_EQ(msg.error().kind, SyncErrorKind::Codec) << text;
        ASSERT_FALSE(msg.error().cause.empty()) << text;
        continue;
      }
      ++read;
      // An accepted mutant may hold further keys or another key order, so its text cannot be
      // compared with what the encoder writes. The message it gave is sent through a second trip
      // instead.
      const auto again = decode_phone_msg(encode_phone_msg(*msg));
      ASSERT_TRUE(again) << text;
      ASSERT_EQ(*again, *msg) << text;
    }
  }
  // If every mutant were refused, the round trip above would never have run; this keeps the test
  // from passing in that way.
  EXPECT_GT(read, 0);
}

} // namespace
} // namespace vorma::sync
