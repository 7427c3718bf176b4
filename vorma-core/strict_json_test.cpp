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

std::string located_error_of(std::string_view text, StrictJsonLimits limits = {}) {
  auto value = parse_strict_json_located(text, limits);
  return value ? std::string("(no error)") : value.error().message;
}

TEST(StrictJsonLocated, TellsWhereEachValueStartsAndEnds) {
  const std::string text = "{\n"
                           "  \"a\": 1,\n"
                           "  \"b\": [true, \"x\\u00e9\", -2.5e1],\n"
                           "  \"c\": {\"d/e\": null}\n"
                           "}";
  auto located = parse_strict_json_located(text);
  ASSERT_TRUE(located) << located.error().message;
  EXPECT_EQ(located->value, Json::parse(text));
  struct Case {
    const char* pointer;
    JsonPosition start;
    JsonPosition end;
  };
  const Case cases[] = {
      {"", {1, 1}, {5, 1}},
      {"/a", {2, 8}, {2, 8}},
      {"/b", {3, 8}, {3, 32}},
      {"/b/0", {3, 12}, {3, 12}},
      {"/b/1", {3, 23}, {3, 23}},
      {"/b/2", {3, 31}, {3, 31}},
      {"/c", {4, 8}, {4, 20}},
      {"/c/d~1e", {4, 19}, {4, 19}},
      // No such value: the end of the text.
      {"/z", {5, 1}, {5, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(located->start_of(c.pointer), c.start) << c.pointer;
    EXPECT_EQ(located->end_of(c.pointer), c.end) << c.pointer;
  }
  EXPECT_EQ(to_string(located->end_of("/b")), "line 3 column 32");
}

TEST(StrictJsonLocated, NumbersEndAtTheirLastDigitWhateverFollows) {
  struct Case {
    const char* text;
    const char* pointer;
    JsonPosition end;
  };
  const Case cases[] = {
      {"42", "", {1, 2}},
      {"  42", "", {1, 4}},
      {"42\n\n", "", {1, 2}},
      {"[1]", "/0", {1, 2}},
      {"[1,\n22.5]", "/1", {2, 4}},
      {"{\"k\":-7}", "/k", {1, 7}},
      {"{\"k\":1e3 }", "/k", {1, 8}},
  };
  for (const Case& c : cases) {
    auto located = parse_strict_json_located(c.text);
    ASSERT_TRUE(located) << c.text << ": " << located.error().message;
    EXPECT_EQ(located->end_of(c.pointer), c.end) << c.text;
  }
  // Integers and floats stay apart, as the plain reader keeps them.
  EXPECT_TRUE(parse_strict_json_located("24000")->value.is_number_unsigned());
  EXPECT_TRUE(parse_strict_json_located("24000.0")->value.is_number_float());
}

TEST(StrictJsonLocated, ErrorsEndWithTheirLineAndColumn) {
  using Kind = StrictJsonError::Kind;
  struct Case {
    std::string text;
    Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {"{\n  \"sample_rate\": 1,\n  \"sample_rate\": 2\n}", Kind::RepeatedKey,
       "repeated key `sample_rate` at line 3 column 15"},
      {"{\"a\":\n {\"b\":1,\n  \"b\":2}}", Kind::RepeatedKey,
       "repeated key `b` in /a at line 3 column 5"},
      {"{}\n x", Kind::TrailingCharacters, "trailing characters at line 2 column 2"},
      {"1 2", Kind::TrailingCharacters, "trailing characters at line 1 column 3"},
      {"{}{}", Kind::TrailingCharacters, "trailing characters at line 1 column 3"},
      {"", Kind::Syntax,
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {"{\n  \"a\" 1}", Kind::Syntax,
       "syntax error while parsing object separator - unexpected number literal; expected ':' at "
       "line 2 column 7"},
      {"[[[1]]]", Kind::TooDeep, "nesting deeper than 2 levels at line 1 column 3"},
      {"[1,\n 1e400]", Kind::Syntax, "number overflow parsing '1e400' at line 2 column 6"},
  };
  for (const Case& c : cases) {
    auto located = parse_strict_json_located(c.text, {.max_depth = 2});
    ASSERT_FALSE(located) << testing::PrintToString(c.text);
    EXPECT_EQ(located.error().kind, c.kind) << testing::PrintToString(c.text);
    EXPECT_EQ(located.error().message, c.message) << testing::PrintToString(c.text);
  }
  auto repeated = parse_strict_json_located(cases[0].text);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().key, "sample_rate");
  EXPECT_EQ(repeated.error().position, (JsonPosition{3, 15}));
  // The size cap refuses the text unread: there is no place to name.
  EXPECT_EQ(located_error_of("[1,2] ", {.max_bytes = 5}),
            "JSON text of 6 bytes is over the limit of 5 bytes");
}

TEST(StrictJsonLocated, PlainReaderKeepsItsOwnMessages) {
  // The located form changes nothing of the plain one's wording.
  EXPECT_EQ(error_of("{\n\"k\":1,\n\"k\":2}"), "repeated key `k`");
  EXPECT_TRUE(error_of("{}\n x").starts_with("syntax error at byte 5: ")) << error_of("{}\n x");
}

} // namespace
} // namespace vorma
