#include "vorma-core/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace vorma {
namespace {

std::string error_of(std::string_view text, StrictJsonLimits limits = {}) {
  auto value = parse_strict_json(text, limits);
  return value ? std::string("(no error)") : value.error().message;
}

TEST(StrictJson, ReadsOneValueWithWhiteSpaceAround) {
  auto value = parse_strict_json(" \n{\"a\":[1,-2,3.5,\"x\",null,true],\"b\":{}}\t ");
  ASSERT_TRUE(value) << value.error().message;
  EXPECT_EQ(*value, Json::parse(R"({"a":[1,-2,3.5,"x",null,true],"b":{}})"));
  EXPECT_EQ(parse_strict_json("\"\\ud83d\\ude00\"").value(), Json("\xF0\x9F\x98\x80"));
  EXPECT_EQ(parse_strict_json("18446744073709551615").value(), Json(18446744073709551615ull));
}

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepthAndSaysWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"kind":"a","kind":"b"})", "repeated key `kind`"},
      {R"({"a":{"b":1,"b":2}})", "repeated key `b` in /a"},
      {R"({"a":[{},{"x/y":{"k":1,"k":1}}]})", "repeated key `k` in /a/1/x~1y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(parse_strict_json(R"({"a":{"k":1},"b":{"k":1},"k":[{"k":1},{"k":2}]})"));
}

TEST(StrictJson, CapsTheNestingBeforeBuildingIt) {
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_TRUE(parse_strict_json(nested(128)));
  EXPECT_EQ(error_of(nested(129)), "nesting deeper than 128 levels");
  EXPECT_EQ(error_of(R"({"a":{"b":{}}})", {.max_depth = 2}), "nesting deeper than 2 levels");
  // Far past the cap, and never closed: refused at the cap, no recursion.
  EXPECT_EQ(error_of(std::string(100'000, '[')), "nesting deeper than 128 levels");
  std::string objects;
  for (int i = 0; i < 100'000; ++i)
    objects += "{\"a\":";
  EXPECT_EQ(error_of(objects, {.max_depth = 10}), "nesting deeper than 10 levels");
}

TEST(StrictJson, CapsTheSize) {
  EXPECT_TRUE(parse_strict_json("[1,2]", {.max_bytes = 5}));
  EXPECT_EQ(error_of("[1,2] ", {.max_bytes = 5}),
            "JSON text of 6 bytes is over the limit of 5 bytes");
}

TEST(StrictJson, SyntaxErrorsGiveTheByteAndTheReason) {
  struct Case {
    std::string text;
    const char* start;
  };
  const Case cases[] = {
      {"", "syntax error at byte 1: while parsing value - unexpected end of input"},
      {"   ", "syntax error at byte 4: while parsing value"},
      {"{} x", "syntax error at byte 4: while parsing value - invalid literal"},
      {"{}{}", "syntax error at byte 3: while parsing value - unexpected '{'"},
      {"{\"a\":tru}", "syntax error at byte 9: while parsing value - invalid literal"},
      {"[1,]", "syntax error at byte 4: while parsing value - unexpected ']'"},
      {"{\"a\" 1}", "syntax error at byte 6: while parsing object separator"},
      // Lone surrogate escapes, high and low.
      {"\"\\ud800\"", "syntax error at byte 8: while parsing value - invalid string: surrogate"},
      {"\"\\udc00x\"", "syntax error at byte 7: while parsing value - invalid string: surrogate"},
      // Invalid UTF-8 in a string: a stray continuation byte, an overlong form,
      // an encoded surrogate, a cut sequence; and a raw byte outside a string.
      {"\"\x80\"",
       "syntax error at byte 2: while parsing value - invalid string: ill-formed UTF-8"},
      {"\"\xC0\xAF\"",
       "syntax error at byte 2: while parsing value - invalid string: ill-formed UTF-8"},
      {"\"\xED\xA0\x80\"",
       "syntax error at byte 3: while parsing value - invalid string: ill-formed"},
      {"\"\xE2\x82\"", "syntax error at byte 4: while parsing value - invalid string: ill-formed"},
      {"\xFF", "syntax error at byte 1: while parsing value - invalid literal"},
      {"{\"a\":\"line\nfeed\"}",
       "syntax error at byte 11: while parsing value - invalid string: control"},
      {std::string("[1,\0]", 5), "syntax error at byte 4: while parsing value"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.text);
    EXPECT_TRUE(error.starts_with(c.start)) << testing::PrintToString(c.text) << " gave " << error;
  }
}

} // namespace
} // namespace vorma
