/*
 * Checks the pairing message codec from four directions: the exact text it writes, the round trip
 * of each message type, the reading or refusal of hand-written texts with the precise reason, and
 * the size limits at their edges. A final test feeds mutated messages to the decoder and accepts
 * only a message that survives another round trip or one of the known reasons. The expected texts
 * are built from the hex constants and the roster fixture, so a change to the fixture's keys or to
 * the device byte layout shows up here first.
 */
#include "vorma-sync-core/pairing/pair_msg.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/base64.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/pairing/testing/text_mutations.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

// The 16 bytes 0 to 15 in lower-case hex, which must match testing::group_one(), since the tests
// expect one to encode to the other.
const std::string kGroupHex = "000102030405060708090a0b0c0d0e0f";
// Device layout in hex: a role byte (01 desktop, 02 phone), the public key, then a byte saying
// whether an X25519 key follows. The desktop has 01 and the key there; the phone ends with 00.
const std::string kDesktopHex =
    "01" + std::string(testing::kPublicA) + "01" + std::string(testing::kX25519A);
const std::string kPhoneHex = "02" + std::string(testing::kPublicB) + "00";

// A signature made for desktop A. Other tests also put it in a join for phone B and still expect
// success, because the codec carries the signature without checking it against the device.
Signature64 join_sig_of_a() {
  return testing::join_sig_of(testing::keys_a(), testing::desktop_a());
}

PairJoin join_of_a() { return {testing::desktop_a(), join_sig_of_a(), "Studio", "linux"}; }

PairWelcome welcome_of_three() {
  // The profile is itself JSON text carried as a string, so its quotes appear escaped in the
  // encoded welcome.
  return {encode_chain(testing::group_of_three().records), R"({"name":"Office","kind":"linux"})"};
}

// A join as text with one field replaced.
std::string join_text(std::string_view device, std::string_view join_sig) {
  // No "kind" key is written, so a join read from this text has an empty kind. The arguments are
  // inserted without escaping, which is fine for hex but not for text containing quotes or
  // backslashes.
  return R"({"type":"join","device":")" + std::string(device) + R"(","join_sig":")" +
         std::string(join_sig) + R"(","name":"Studio"})";
}

TEST(SyncCorePairMsg, WritesCompactJsonWithTypeFirstAndKeysInOrder) {
  const std::string sig = to_hex(join_sig_of_a());
  const PairWelcome welcome = welcome_of_three();
  struct Case {
    PairMsg msg;
    std::string text;
  };
  // The texts are compared whole, so a change in key order, an added space or an empty name left
  // out would fail. The last row writes the byte ff as ef bf bd, the UTF-8 form of U+FFFD.
  const Case cases[] = {
      {PairHello{testing::group_one(), "Office"},
       R"({"type":"hello","group_id":")" + kGroupHex + R"(","name":"Office"})"},
      {join_of_a(), R"({"type":"join","device":")" + kDesktopHex + R"(","join_sig":")" + sig +
                        R"(","name":"Studio","kind":"linux"})"},
      {welcome, R"({"type":"welcome","chain":")" + base64_encode(welcome.chain) +
                    R"(","profile_json":"{\"name\":\"Office\",\"kind\":\"linux\"}"})"},
      {PairingAbort{"cancelled"}, R"({"type":"abort","reason":"cancelled"})"},
      {PairHello{testing::group_one(), ""},
       R"({"type":"hello","group_id":")" + kGroupHex + R"(","name":""})"},
      // Text that is not UTF-8 is still written, with U+FFFD for the bad byte.
      {PairingAbort{"bad \xff byte"}, "{\"type\":\"abort\",\"reason\":\"bad \xef\xbf\xbd byte\"}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encode_pair_msg(c.msg), c.text);
}

TEST(SyncCorePairMsg, ReadsBackEveryMessageItWrites) {
  // Values picked to stress the string handling: a multi-byte dash, quotes and a line break that
  // need escaping, a four-byte emoji, empty strings and an empty chain. All are valid UTF-8, since
  // replaced bytes would not read back equal.
  const PairMsg messages[] = {
      PairHello{testing::group_one(), "Office \xe2\x80\x93 Anna \"home\"\n"},
      PairHello{testing::group_one(), ""},
      join_of_a(),
      PairJoin{testing::phone_b(), join_sig_of_a(), "Pixel", ""},
      welcome_of_three(),
      PairWelcome{{}, ""},
      PairingAbort{"user gave up \xf0\x9f\x98\x80"},
  };
  for (const PairMsg& msg : messages) {
    const auto back = decode_pair_msg(encode_pair_msg(msg));
    ASSERT_TRUE(back) << encode_pair_msg(msg) << ": " << back.error().cause;
    EXPECT_EQ(*back, msg) << encode_pair_msg(msg);
  }
}

TEST(SyncCorePairMsg, ReadsEachShapeOrRefusesItWithItsReason) {
  const std::string sig = to_hex(join_sig_of_a());
  const std::string chain = base64_encode(welcome_of_three().chain);
  // 100,000 arrays nested in each other, 200,000 characters in all, used as the value of an
  // unknown key. A reader that recursed once per level could run out of stack, yet the row expects
  // the value to be skipped and the abort to be read normally.
  std::string deep_extra;
  for (int i = 0; i < 100'000; ++i)
    deep_extra += '[';
  deep_extra += std::string(100'000, ']');
  std::string upper_sig = sig;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper_sig)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The message expected from join_text, which leaves the kind out.
  PairJoin join_without_kind = join_of_a();
  join_without_kind.kind = "";
  struct Case {
    const char* name;
    std::string text;
    // Set for a text that must be read; std::nullopt marks a text that must be refused with the
    // reason below. The default for the reason lets accepted rows leave it out.
    std::optional<PairMsg> msg; // or the reason below
    std::string reason = {};
  };
  // Accepted texts come first, refused ones after the blank line. Hex is judged before length: 31
  // characters are not whole bytes and give "invalid hex", while 30 make 15 good bytes and give
  // "invalid length". For a device, too few bytes give "truncated input" and too many "invalid
  // length": the first 100 characters of the desktop are 50 bytes, which end inside its X25519
  // key. For join_sig, each of these faults has the same reason. The chain Zm8 is refused only
  // because its padding sign is absent.
  const Case cases[] = {
      {"type last", R"({"name":"Office","group_id":")" + kGroupHex + R"(","type":"hello"})",
       PairHello{testing::group_one(), "Office"}},
      {"white space around", " \n{ \"type\" : \"abort\" ,\t\"reason\" : \"x\" }\r\n",
       PairingAbort{"x"}},
      {"abort with a further key", R"({"type":"abort","reason":"x","code":7})", PairingAbort{"x"}},
      {"unknown key given twice", R"({"type":"abort","x":1,"reason":"r","x":[{"y":2}]})",
       PairingAbort{"r"}},
      {"nested unknown value", R"({"type":"abort","reason":"r","x":{"a":[1,{"b":null}]}})",
       PairingAbort{"r"}},
      {"keys inside another value do not count",
       R"({"x":{"type":"hello","reason":"y"},"type":"abort","reason":"r"})", PairingAbort{"r"}},
      {"very deep unknown value", R"({"type":"abort","reason":"r","x":)" + deep_extra + "}",
       PairingAbort{"r"}},
      {"hello without name", R"({"type":"hello","group_id":")" + kGroupHex + R"("})",
       PairHello{testing::group_one(), ""}},
      {"join without kind", join_text(kDesktopHex, sig), join_without_kind},
      {"join of a phone device", join_text(kPhoneHex, sig),
       PairJoin{testing::phone_b(), join_sig_of_a(), "Studio", ""}},

      {"not JSON", "hello", std::nullopt, "not JSON"},
      {"empty text", "", std::nullopt, "not JSON"},
      {"an array", R"([{"type":"abort","reason":"x"}])", std::nullopt, "not a JSON object"},
      {"a string", R"("abort")", std::nullopt, "not a JSON object"},
      {"two documents", R"({"type":"abort","reason":"x"}{})", std::nullopt, "not JSON"},
      {"text after the object", R"({"type":"abort","reason":"x"} x)", std::nullopt, "not JSON"},
      {"bad UTF-8 in a value", "{\"type\":\"abort\",\"reason\":\"\xc3\"}", std::nullopt,
       "not JSON"},
      {"lone surrogate escape", R"({"type":"abort","reason":"\ud800"})", std::nullopt, "not JSON"},
      {"no type", R"({"reason":"x"})", std::nullopt, R"(missing key "type")"},
      {"type only inside another value", R"({"x":{"type":"abort","reason":"r"}})", std::nullopt,
       R"(missing key "type")"},
      {"type given twice", R"({"type":"abort","reason":"x","type":"abort"})", std::nullopt,
       R"(repeated key "type")"},
      {"type not a string", R"({"type":1,"reason":"x"})", std::nullopt,
       R"("type" is not a string)"},
      {"unknown type", R"({"type":"bye","reason":"x"})", std::nullopt, R"(unknown type "bye")"},
      {"a phone's join",
       R"({"type":"phone_join","ed25519":"e","name":"n","join_sig":"s","mac":"m"})", std::nullopt,
       R"(unknown type "phone_join")"},
      {"a phone's welcome", R"({"type":"phone_welcome","reply":"00","name":"x"})", std::nullopt,
       R"(unknown type "phone_welcome")"},
      {"type in upper case", R"({"type":"ABORT","reason":"x"})", std::nullopt,
       R"(unknown type "ABORT")"},
      {"reason missing", R"({"type":"abort"})", std::nullopt, R"(missing key "reason")"},
      {"reason given twice", R"({"type":"abort","reason":"x","reason":"y"})", std::nullopt,
       R"(repeated key "reason")"},
      {"reason null", R"({"type":"abort","reason":null})", std::nullopt,
       R"("reason" is not a string)"},
      {"hello name null", R"({"type":"hello","group_id":")" + kGroupHex + R"(","name":null})",
       std::nullopt, R"("name" is not a string)"},
      {"hello name given twice",
       R"({"type":"hello","group_id":")" + kGroupHex + R"(","name":"a","name":"a"})", std::nullopt,
       R"(repeated key "name")"},
      {"hello without group", R"({"type":"hello","name":"a"})", std::nullopt,
       R"(missing key "group_id")"},
      {"group id of 31 characters",
       R"({"type":"hello","group_id":")" + kGroupHex.substr(1) + R"("})", std::nullopt,
       "invalid hex"},
      {"group id of 30 characters",
       R"({"type":"hello","group_id":")" + kGroupHex.substr(2) + R"("})", std::nullopt,
       "invalid length"},
      {"group id in upper case",
       R"({"type":"hello","group_id":"000102030405060708090A0B0C0D0E0F"})", std::nullopt,
       "invalid hex"},
      {"join without name",
       R"({"type":"join","device":")" + kDesktopHex + R"(","join_sig":")" + sig + R"("})",
       std::nullopt, R"(missing key "name")"},
      {"join kind a number",
       R"({"type":"join","device":")" + kDesktopHex + R"(","join_sig":")" + sig +
           R"(","name":"a","kind":3})",
       std::nullopt, R"("kind" is not a string)"},
      {"phone device with two more characters", join_text(kPhoneHex + "00", sig), std::nullopt,
       "invalid length"},
      {"desktop device with a byte more", join_text(kDesktopHex + "ff", sig), std::nullopt,
       "invalid length"},
      {"device of odd length", join_text(kDesktopHex.substr(1), sig), std::nullopt, "invalid hex"},
      {"device in upper case", join_text("01" + std::string(64, 'A') + "00", sig), std::nullopt,
       "invalid hex"},
      {"device cut short", join_text(kDesktopHex.substr(0, 100), sig), std::nullopt,
       "truncated input"},
      {"device empty", join_text("", sig), std::nullopt, "truncated input"},
      {"device role byte 3", join_text("03" + kDesktopHex.substr(2), sig), std::nullopt,
       "codec error"},
      {"device key no point", join_text("02" + std::string(testing::kNotAPoint) + "00", sig),
       std::nullopt, "invalid public key"},
      {"desktop role without its X25519 key", join_text("01" + kPhoneHex.substr(2), sig),
       std::nullopt, "role and keys disagree"},
      {"join_sig of 126 characters", join_text(kDesktopHex, sig.substr(2)), std::nullopt,
       "join_sig must be 64 hex bytes"},
      {"join_sig of 130 characters", join_text(kDesktopHex, sig + "00"), std::nullopt,
       "join_sig must be 64 hex bytes"},
      {"join_sig in upper case", join_text(kDesktopHex, upper_sig), std::nullopt,
       "join_sig must be 64 hex bytes"},
      {"join_sig of odd length", join_text(kDesktopHex, sig.substr(1)), std::nullopt,
       "join_sig must be 64 hex bytes"},
      {"welcome chain without padding", R"({"type":"welcome","chain":"Zm8","profile_json":"{}"})",
       std::nullopt, "invalid base64"},
      {"welcome chain with white space",
       R"({"type":"welcome","chain":")" + chain.substr(0, 8) + R"(\n","profile_json":"{}"})",
       std::nullopt, "invalid base64"},
      {"welcome without profile", R"({"type":"welcome","chain":")" + chain + R"("})", std::nullopt,
       R"(missing key "profile_json")"},
      {"welcome profile as an object",
       R"({"type":"welcome","chain":")" + chain + R"(","profile_json":{"name":"x"}})", std::nullopt,
       R"("profile_json" is not a string)"},
  };
  for (const Case& c : cases) {
    const auto msg = decode_pair_msg(c.text);
    if (c.msg) {
      ASSERT_TRUE(msg) << c.name << ": " << msg.error().cause;
      EXPECT_EQ(*msg, *c.msg) << c.name;
      // A row that expects a message ends here; the checks below call error(), which is valid only
      // on a refused result.
      continue;
    }
    ASSERT_FALSE(msg) << c.name;
    // Kind and display text are the same for every refusal, so only the cause tells the faults
    // apart.
    EXPECT_EQ(msg.error().kind, SyncErrorKind::Codec) << c.name;
    EXPECT_EQ(msg.error().text(), "codec error") << c.name;
    // Only the start is compared, since this cause may go on with more detail after "not JSON".
    // The other causes must match in full.
    if (c.reason == "not JSON")
      EXPECT_TRUE(msg.error().cause.starts_with("not JSON")) << c.name << ": " << msg.error().cause;
    else
      EXPECT_EQ(msg.error().cause, c.reason) << c.name;
  }
}

TEST(SyncCorePairMsg, LimitsEachFieldAtItsSize) {
  // Repeats one unit count times. The count is in characters, so 64 of a two-byte unit make 128
  // bytes.
  auto chars = [](std::size_t count, std::string_view one = "a") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += one;
    return text;
  };
  const std::string e_acute = "\xc3\xa9";
  const std::string emoji = "\xf0\x9f\x98\x80";
  // Starts from a valid join because each case is encoded and decoded before it is measured, and a
  // join with an unreadable device would fail before reaching the limits.
  auto join_named = [&](std::string name, std::string kind) {
    PairJoin join = join_of_a();
    join.name = std::move(name);
    join.kind = std::move(kind);
    return join;
  };
  struct Case {
    const char* name;
    PairMsg msg;
    bool within;
  };
  // Most limits are tried at the exact value and one above. The multi-byte rows separate counting
  // characters from counting bytes: 64 four-byte characters are 256 bytes and still fit a name,
  // and 200 two-byte characters fit a reason, but 4,097 two-byte characters are 8,194 bytes and
  // exceed the profile's 8,192.
  const Case cases[] = {
      {"hello name of 64", PairHello{{}, chars(64)}, true},
      {"hello name of 65", PairHello{{}, chars(65)}, false},
      {"hello name of 64 two-byte characters", PairHello{{}, chars(64, e_acute)}, true},
      {"hello name of 65 two-byte characters", PairHello{{}, chars(65, e_acute)}, false},
      {"join name of 64 four-byte characters", join_named(chars(64, emoji), ""), true},
      {"join name of 65", join_named(chars(65), ""), false},
      {"join kind of 16", join_named("a", chars(16)), true},
      {"join kind of 17", join_named("a", chars(17)), false},
      {"welcome chain of 262,144 bytes", PairWelcome{Bytes(262'144), "{}"}, true},
      {"welcome chain of 262,145 bytes", PairWelcome{Bytes(262'145), "{}"}, false},
      {"welcome profile of 8,192 bytes", PairWelcome{{}, chars(8'192)}, true},
      {"welcome profile of 8,193 bytes", PairWelcome{{}, chars(8'193)}, false},
      {"welcome profile of 4,097 two-byte characters", PairWelcome{{}, chars(4'097, e_acute)},
       false},
      {"abort reason of 200", PairingAbort{chars(200)}, true},
      {"abort reason of 201", PairingAbort{chars(201)}, false},
      {"abort reason of 200 two-byte characters", PairingAbort{chars(200, e_acute)}, true},
  };
  for (const Case& c : cases) {
    // The limits apply to the message as a receiver reads it.
    const auto received = decode_pair_msg(encode_pair_msg(c.msg));
    ASSERT_TRUE(received) << c.name << ": " << received.error().cause;
    EXPECT_EQ(pair_msg_within_limits(*received), c.within) << c.name;
  }
  EXPECT_EQ(kOversizedPairingField, "oversized pairing field");
}

// The reasons the reader gives: its own, and those of the value decoders it uses.
bool is_reader_reason(std::string_view cause) {
  // These reasons are matched by their start because variable text may follow, such as the name of
  // the key or the unknown type.
  constexpr std::string_view kStarts[] = {"not JSON", "not a JSON object", "missing key ",
                                          "repeated key ", "unknown type "};
  // Reasons with no variable part, compared whole. A new reason from the reader or from a value
  // decoder has to be added to one of these lists, or the mutation test fails when a mutant
  // triggers it.
  constexpr std::string_view kWhole[] = {"invalid hex",        "invalid length",
                                         "truncated input",    "codec error",
                                         "invalid public key", "role and keys disagree",
                                         "invalid base64",     "join_sig must be 64 hex bytes"};
  // Here the variable part, the quoted key, comes first, so the end is matched instead.
  if (cause.ends_with(" is not a string")) return true;
  for (std::string_view start : kStarts)
    if (cause.starts_with(start)) return true;
  for (std::string_view whole : kWhole)
    if (cause == whole) return true;
  return false;
}

// Seeded mutations of every variant: a message (which writes back to a text
// that reads as the same message) or the reader's Codec error, never a crash.
TEST(SyncCorePairMsg, SurvivesMutatedInput) {
  // The join appears twice, once with a desktop and once with a phone, because the two device
  // encodings differ in length and in their final part.
  const std::string samples[] = {
      encode_pair_msg(PairHello{testing::group_one(), "Office"}),
      encode_pair_msg(join_of_a()),
      encode_pair_msg(PairJoin{testing::phone_b(), join_sig_of_a(), "Pixel", "x"}),
      encode_pair_msg(welcome_of_three()),
      encode_pair_msg(PairingAbort{"cancelled"}),
  };
  // One mutator serves all samples, so adding, removing or reordering samples changes the mutants
  // that the later ones get.
  testing::TextMutator mutator(0x9a1);
  int read = 0;
  for (const std::string& good : samples) {
    // Each round mutates the good text again rather than the last mutant, so damage does not pile
    // up until nothing is readable. Five samples give 15,000 mutants.
    for (int round = 0; round < 3000; ++round) {
      const std::string text = mutator.mutate(good);
      const auto msg = decode_pair_msg(text);
      if (!msg) {
        ASSERT_EQ(msg.error().kind, SyncErrorKind::Codec) << text;
        ASSERT_TRUE(is_reader_reason(msg.error().cause)) << text << ": " << msg.error().cause;
        continue;
      }
      // The limit check that follows is called only to see that it copes with whatever was read;
      // its answer is dropped, since a mutant may fall on either side of a limit.
      ++read;
      (void)pair_msg_within_limits(*msg);
      // Messages are compared, not texts: a mutant may hold extra white space, unknown keys or
      // another key order, which are read without error but are not written back.
      const auto again = decode_pair_msg(encode_pair_msg(*msg));
      ASSERT_TRUE(again) << text;
      ASSERT_EQ(*again, *msg) << text;
    }
  }
  EXPECT_GT(read, 0); // some mutants stay messages, so the value paths were reached
}

} // namespace
} // namespace vorma::sync
