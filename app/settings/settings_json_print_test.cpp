/*
 * Checks the printers against exact text: number forms, string escapes and the sorted, indented
 * file layout. The number test also parses its output again, and the last test prints one tree
 * both ways to show that only the file form reorders keys.
 */
#include "app/settings/settings_json_print.h"

#include <gtest/gtest.h>

#include "vorma-core/json.h"

namespace vorma::app::settings {
namespace {

// The largest unsigned 64-bit value does not fit a signed integer, so it covers the separate
// unsigned branch; 5e-324 is the smallest positive double.
TEST(SettingsJsonPrint, NumbersInTheirShortestForm) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {Json(1.0), "1.0"},
      {Json(0.0), "0.0"},
      {Json(-1.0), "-1.0"},
      {Json(0.0316), "0.0316"},
      {Json(0.1), "0.1"},
      {Json(2.5), "2.5"},
      {Json(1.0 / 3.0), "0.3333333333333333"},
      {Json(5e-324), "5e-324"},
      {Json(42), "42"},
      {Json(-7), "-7"},
      {Json(18446744073709551615ull), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_compact_text(c.value), c.text);
    // Reads back as the same number of the same kind.
    Json back = Json::parse(json_compact_text(c.value));
    // Equality alone is not enough: nlohmann compares numbers across types, so 1 equals 1.0. The
    // check after it catches a lost ".0".
    EXPECT_EQ(back, c.value) << c.text;
    EXPECT_EQ(back.is_number_float(), c.value.is_number_float()) << c.text;
  }
}

TEST(SettingsJsonPrint, StringsEscapeControlsAndKeepUnicode) {
  EXPECT_EQ(json_compact_text(Json("a\"b\\c\n\t\r\b\f\x01/é✓")),
            "\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001/é✓\"");
  EXPECT_EQ(json_compact_text(Json(std::string("bad\xff"))), "\"bad\xEF\xBF\xBD\"");
  EXPECT_TRUE(is_valid_utf8("é✓"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
  // A lead byte without its continuation byte.
  EXPECT_FALSE(is_valid_utf8("\xc3"));
}

TEST(SettingsJsonPrint, FileFormSortsKeysByBytesAndIndents) {
  // The keys' first bytes are 0x42 for B, 0x61 for a, 0x62 for b and 0xC3 for é, which gives the
  // expected order.
  OrderedJson tree = OrderedJson::parse(R"({"b":[1,{}],"B":{"z":[],"a":null},"a":"x","é":1})");
  EXPECT_EQ(json_file_text(tree), "{\n"
                                  "  \"B\": {\n"
                                  "    \"a\": null,\n"
                                  "    \"z\": []\n"
                                  "  },\n"
                                  "  \"a\": \"x\",\n"
                                  "  \"b\": [\n"
                                  "    1,\n"
                                  "    {}\n"
                                  "  ],\n"
                                  "  \"é\": 1\n"
                                  "}");
  EXPECT_EQ(json_compact_text(tree), R"({"b":[1,{}],"B":{"z":[],"a":null},"a":"x","é":1})");
  EXPECT_EQ(json_file_text(Json::object()), "{}");
}

} // namespace
} // namespace vorma::app::settings
