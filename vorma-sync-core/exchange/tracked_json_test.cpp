/*
 * Checks that repeated keys are noted on the right object, that a replaced value leaves no notes
 * behind, and that deep or malformed text is refused. The second half compares compact text with
 * what the JSON library's serialiser writes under the same options, so the expected text is
 * computed and not spelled out. Fixed cases, an exhaustive run over short strings and seeded
 * random strings feed that comparison.
 */
#include "vorma-sync-core/exchange/tracked_json.h"

#include <cstdint>
#include <random>

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(TrackedJson, NotesRepeatedKeysPerObjectAndKeepsTheLaterValue) {
  auto read = read_tracked_json(R"({"a":1,"b":{"c":1,"c":2},"a":3,"d":[{"e":1}]})");
  ASSERT_TRUE(read) << read.error().cause;
  const Json& root = read->value;
  EXPECT_EQ(root.at("a"), 3);
  EXPECT_EQ(root.at("b").at("c"), 2);
  // Notes belong to one object: "a" stands twice in the root and "c" twice in the inner object,
  // and "b" stands once although its value has a repeat inside.
  EXPECT_TRUE(read->repeats(root, "a"));
  EXPECT_FALSE(read->repeats(root, "b"));
  EXPECT_TRUE(read->repeats(root.at("b"), "c"));
  EXPECT_TRUE(read->repeats_any(root.at("b")));
  EXPECT_FALSE(read->repeats_any(root.at("d")[0]));
  // An array has no keys of its own, so the answer is false and not an error.
  EXPECT_FALSE(read->repeats_any(root.at("d")));
}

TEST(TrackedJson, AReplacedValueTakesItsNotesAlong) {
  // The first "a" object repeated a key and is then replaced; the object that
  // replaces it (often at the same address) repeated nothing.
  for (int round = 0; round < 100; ++round) {
    // The inner repeat of "z" sits in an object within an array, so the notes are cleared only if
    // forgetting descends through both kinds of container. The repeat of "a" belongs to the root
    // and must survive.
    auto read = read_tracked_json(R"({"a":{"x":1,"x":2,"y":[{"z":1,"z":1}]},"a":{"y":[{"z":1}]}})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->repeats_any(read->value.at("a")));
    EXPECT_FALSE(read->repeats_any(read->value.at("a").at("y")[0]));
    EXPECT_TRUE(read->repeats(read->value, "a"));
  }
}

TEST(TrackedJson, RefusesDeepNestingAndNonJson) {
  EXPECT_TRUE(read_tracked_json(std::string(128, '[') + std::string(128, ']')));
  // One level past the limit, an object cut short, a second value after the first, a string that
  // is not UTF-8, and empty text.
  for (const std::string& bad : {std::string(129, '[') + std::string(129, ']'), std::string("{"),
                                 std::string("1 2"), std::string("\"\xff\""), std::string()}) {
    auto read = read_tracked_json(bad);
    ASSERT_FALSE(read) << bad.substr(0, 20);
    EXPECT_EQ(read.error().kind, SyncErrorKind::Codec);
  }
}

// The serialiser's own text, which digests and messages were made of before
// strings were written directly; both must stay byte for byte the same.
std::string serialiser_text(const std::string& text) {
  return Json(text).dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

TEST(CompactJson, StringsAreWrittenAsTheSerialiserWritesThem) {
  const std::string cases[] = {
      "",
      "plain words",
      "quote \" and backslash \\ and slash /",
      std::string("nul \0 inside", 11),
      "\b\t\n\f\r\x01\x1f\x7f",
      R"([{"w":"we","s":0.0,"e":0.2}])",
      "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "bad \xff byte",
      "cut \xe2\x82",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "past the end \xf4\x90\x80\x80",
      "\xef\xbf\xbd\xef\xbb\xbf",
  };
  for (const std::string& text : cases) {
    // The prefix shows that the writer appends and leaves earlier text alone.
    std::string written = "prefix";
    append_json_string(written, text);
    EXPECT_EQ(written, "prefix" + serialiser_text(text)) << text;
    EXPECT_EQ(compact_json(Json(text)), serialiser_text(text)) << text;
  }
  // Every one- and two-byte string, and seeded random ones.
  for (int a = 0; a < 256; ++a) {
    // Here -1 stands for no second byte, so each first byte is tried alone and then with all 256
    // followers, 65792 strings in total.
    for (int b = -1; b < 256; ++b) {
      std::string text(1, static_cast<char>(a));
      if (b >= 0) text += static_cast<char>(b);
      std::string written;
      append_json_string(written, text);
      ASSERT_EQ(written, serialiser_text(text)) << a << " " << b;
    }
  }
  // The fixed seed gives the same strings on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(49);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 11, which leaves room for whole multi-byte sequences as well as ones
    // cut off at the end.
    std::string text(random() % 12, '\0');
    for (char& c : text) {
      // Mostly the bytes that matter: controls, quotes, UTF-8 leads and continuations.
      static constexpr unsigned char kPicks[] = {0x00, 0x1f, '"', '\\', 'a', 0x7f, 0x80, 0xbf,
                                                 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xff};
      // About two bytes in three come from kPicks and the rest from the full range.
      c = static_cast<char>(random() % 3 ? kPicks[random() % std::size(kPicks)] : random() % 256);
    }
    std::string written;
    append_json_string(written, text);
    ASSERT_EQ(written, serialiser_text(text)) << round;
  }
}

TEST(CompactJson, OtherValuesAreTheSerialiserText) {
  for (const char* text : {R"(null)", R"(true)", R"(-12)", R"(18446744073709551615)", R"(2.5)",
                           R"(1e300)", R"([1,"\u00e9",{"b":null,"a":"\u0001"}])", R"({})"}) {
    // Both texts come from the same parsed value, so only the way it is written can make them
    // differ, not how the source text was spelled.
    const Json value = Json::parse(text);
    const std::string expected =
        value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
    EXPECT_EQ(compact_json(value), expected) << text;
    std::string appended = "x";
    append_compact_json(appended, value);
    EXPECT_EQ(appended, "x" + expected) << text;
  }
}

} // namespace
} // namespace vorma::sync
