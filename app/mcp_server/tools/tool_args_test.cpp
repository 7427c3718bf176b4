/*
 * Checks how tool arguments are decoded and, above all, the exact wording of each kind of refusal,
 * since that text is what tells a caller which field was wrong. The first tests run whole JSON
 * documents through read_tool_args; later ones build a single ArgValue with field() and call the
 * typed reads directly, so a failure there points at the read and not at the record decoding. The
 * nested test joins both steps. Changing a message in the decoder means changing the tables here
 * too.
 */
#include "app/mcp_server/tools/tool_args.h"

#include <gtest/gtest.h>

namespace vorma::app::mcp_server {
namespace {

// The one required field stands first, so the shortest array that gets past the length check has
// one element.
constexpr ArgField kFields[] = {{"meeting_id", true}, {"limit", false}, {"since", false}};

TEST(ReadToolArgs, ObjectsByKeyAndArraysByPosition) {
  // The keys come in another order than the table and include an undeclared one: the results must
  // still follow the table, and extra must be skipped without an error.
  auto by_key = read_tool_args(Json::parse(R"({"limit":5,"meeting_id":"m","extra":true})"),
                               "DemoArgs", kFields);
  ASSERT_TRUE(by_key) << by_key.error().message;
  EXPECT_EQ((*by_key)[0].value, "m");
  EXPECT_EQ((*by_key)[0].key, "meeting_id");
  EXPECT_EQ((*by_key)[1].value, 5);
  EXPECT_TRUE((*by_key)[2].value.is_null());
  EXPECT_EQ((*by_key)[2].key, "since");

  // Two elements for three fields: the explicit null and the missing third element are both
  // accepted because those fields are optional.
  auto by_position = read_tool_args(Json::parse(R"(["m", null])"), "DemoArgs", kFields);
  ASSERT_TRUE(by_position) << by_position.error().message;
  EXPECT_EQ((*by_position)[0].value, "m");
  EXPECT_TRUE((*by_position)[1].value.is_null());
  EXPECT_EQ((*by_position)[1].key, "limit");
}

TEST(ReadToolArgs, RefusalsCarryTheDecodersMessages) {
  struct Case {
    const char* args;
    const char* message;
  };
  // The empty object and the empty array fail at different steps: the object reaches the
  // required-field check, while the array is stopped earlier by its length, 0 against a minimum of
  // 1.
  for (const Case& c : {
           Case{R"({})", "missing field `meeting_id`"},
           Case{R"({"meeting_id":null})", "missing field `meeting_id`"},
           Case{R"([])", "invalid length 0, expected struct DemoArgs with 3 elements"},
           Case{R"("m")", "invalid type: string \"m\", expected struct DemoArgs"},
           Case{R"(7)", "invalid type: integer `7`, expected struct DemoArgs"},
       }) {
    auto values = read_tool_args(Json::parse(c.args), "DemoArgs", kFields);
    ASSERT_FALSE(values) << c.args;
    EXPECT_EQ(values.error().message, c.message);
  }
}

// Builds a value without read_fields, so no required-field check has run on it.
ArgValue field(std::string_view key, Json value) { return {std::string(key), std::move(value)}; }

TEST(ToolArgValues, TypedReadsRefuseOtherTypes) {
  // A C++ int is stored as a signed JSON integer, so this takes the signed branch of count_arg;
  // the same digits parsed from text would be stored as unsigned.
  EXPECT_EQ(count_arg(field("limit", 10)).value(), 10u);
  EXPECT_FALSE(count_arg(field("limit", -1)));
  EXPECT_FALSE(count_arg(field("limit", 2.5)));
  // The outer result succeeds and holds an empty optional: null is an absence, not a refusal.
  EXPECT_EQ(text_arg(field("since", nullptr)).value(), std::nullopt);
  EXPECT_EQ(flag_arg(field("clear", true)).value(), true);
  EXPECT_EQ(integer_arg(field("at", -4)).value(), -4);
  EXPECT_EQ(text_list_arg(field("tags", Json::parse(R"(["a","b"])"))).value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sequence_arg(field("chapters", nullptr)).value(), std::nullopt);
  // Here required_text_arg reports the missing field itself, since nothing checked the value
  // before it.
  EXPECT_EQ(required_text_arg(field("title", nullptr)).error().message, "missing field `title`");
}

// Python's json writes 1000.0 for a float that holds a whole number.
TEST(ToolArgValues, WholeFloatsCountAsTheirIntegersAndAreRefusedAsThoseWouldBe) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> count; // none: refused with `count_refusal`
    const char* count_refusal;
    std::optional<std::int64_t> integer;
    const char* integer_refusal;
  };
  // The rows cover the edges where the two reads part: a negative whole number fits just the
  // signed read, a value between the int64 and uint64 maximum just the count, and a fraction or
  // anything beyond uint64 neither.
  const Case cases[] = {
      {"1000.0", 1000, "", 1000, ""},
      {"-0.0", 0, "", 0, ""},
      {"1e3", 1000, "", 1000, ""},
      {"-3.0", std::nullopt, "`n`: invalid type: integer `-3`, expected u64", -3, ""},
      {"1.5", std::nullopt, "`n`: invalid type: floating point `1.5`, expected u64", std::nullopt,
       "`n`: invalid type: floating point `1.5`, expected i64"},
      // Beyond i64 but within u64, as the integer 10000000000000000000 is.
      {"1e19", 10'000'000'000'000'000'000u, "", std::nullopt,
       "`n`: invalid type: integer `10000000000000000000`, expected i64"},
      {"10000000000000000000", 10'000'000'000'000'000'000u, "", std::nullopt,
       "`n`: invalid type: integer `10000000000000000000`, expected i64"},
      // Beyond u64 the codec reads even an integer's digits as a float.
      {"1e20", std::nullopt, "`n`: invalid type: floating point `1e+20`, expected u64",
       std::nullopt, "`n`: invalid type: floating point `1e+20`, expected i64"},
      {"100000000000000000000", std::nullopt,
       "`n`: invalid type: floating point `1e+20`, expected u64", std::nullopt,
       "`n`: invalid type: floating point `1e+20`, expected i64"},
  };
  for (const Case& c : cases) {
    // Parsing the text, instead of passing a C++ number, lets the codec choose the stored kind:
    // 1000.0 and 1e3 arrive as floats, 10000000000000000000 as an unsigned integer.
    const ArgValue value = field("n", Json::parse(c.value));
    const auto count = count_arg(value);
    // The expected optional decides the branch. The assertion has to stop the test before error()
    // or the value is used, as just one of the two exists in a result.
    if (c.count) {
      ASSERT_TRUE(count) << c.value << ": " << count.error().message;
      EXPECT_EQ(*count, c.count) << c.value;
    } else {
      ASSERT_FALSE(count) << c.value;
      EXPECT_EQ(count.error().message, c.count_refusal);
    }
    // The same value is read a second time as signed, so a row such as -3.0 shows one read
    // refusing what the other accepts.
    const auto integer = integer_arg(value);
    if (c.integer) {
      ASSERT_TRUE(integer) << c.value << ": " << integer.error().message;
      EXPECT_EQ(*integer, c.integer) << c.value;
    } else {
      ASSERT_FALSE(integer) << c.value;
      EXPECT_EQ(integer.error().message, c.integer_refusal);
    }
  }
}

// The name entry leaves out the flag and so takes the default, false. The hint for a wrong type
// therefore mentions email alone.
constexpr ArgField kPersonFields[] = {{"email", true}, {"name"}};

TEST(ReadNestedArgs, RefusalsNameTheElementsPlace) {
  struct Case {
    const char* value;
    const char* message;
  };
  // The refusals come from three places: a scalar is stopped by read_nested_args, a short array or
  // missing email by read_fields, and a wrong type inside the record by the typed reads. In the
  // row with doubled brackets the outer array is the record by position and the inner one is the
  // email value, hence "sequence".
  for (const Case& c : {
           Case{R"("x")", "`attendees[0]`: invalid type: string \"x\", expected an object with "
                          "`email` (or an array in that key order)"},
           Case{R"(7)", "`attendees[0]`: invalid type: integer `7`, expected an object with "
                        "`email` (or an array in that key order)"},
           Case{R"({"email":5})", "`attendees[0].email`: invalid type: integer `5`, expected a "
                                  "string"},
           Case{R"([["a@x.org"]])", "`attendees[0].email`: invalid type: sequence, expected a "
                                    "string"},
           Case{R"({"email":"a@x.org","name":false})",
                "`attendees[0].name`: invalid type: boolean `false`, expected a string"},
           Case{R"({"name":"Jo"})", "missing field `attendees[0].email`"},
           Case{R"({"email":null})", "missing field `attendees[0].email`"},
           Case{R"([])", "`attendees[0]`: invalid length 0, expected struct PersonArg with 2 "
                         "elements"},
       }) {
    // The lambda is called on the spot; it gives the macros a function returning Status to leave
    // early from, so the first refusal of the three steps is the one compared.
    const auto read = [&]() -> Status {
      VORMA_ASSIGN_OR_RETURN(auto values, read_nested_args(Json::parse(c.value), "attendees[0]",
                                                           "PersonArg", kPersonFields));
      VORMA_TRY(required_text_arg(values[0]));
      VORMA_TRY(text_arg(values[1]));
      return {};
    }();
    ASSERT_FALSE(read) << c.value;
    EXPECT_EQ(read.error().message, c.message);
  }
  // An array record carries no keys, yet its values must still be named after the field table,
  // with the place put in front.
  auto by_position = read_nested_args(Json::parse(R"(["a@x.org","Jo"])"), "attendees[3]",
                                      "PersonArg", kPersonFields);
  ASSERT_TRUE(by_position) << by_position.error().message;
  EXPECT_EQ((*by_position)[1].key, "attendees[3].name");
  EXPECT_EQ((*by_position)[1].value, "Jo");
}

// Among many fields of one kind, the message must say which one was wrong.
TEST(ToolArgValues, AWrongTypeNamesTheFieldFirst) {
  // The typed reads return different result types, so failed() reduces them to Result<bool>,
  // keeping the error, and one table can hold them all.
  struct Case {
    Result<bool> outcome;
    const char* message;
  };
  const auto failed = [](const auto& result) -> Result<bool> {
    VORMA_TRY(result);
    return true;
  };
  // The list rows show two levels of refusal: a wrong item and a wrong container both name
  // add_tags, but the first expects a string and the second a sequence. The nested choice row
  // passes a ready-made place as the key, which is quoted unchanged.
  const Case cases[] = {
      {failed(text_arg(field("calendar", 12345))),
       "`calendar`: invalid type: integer `12345`, expected a string"},
      {failed(required_text_arg(field("title", false))),
       "`title`: invalid type: boolean `false`, expected a string"},
      {failed(count_arg(field("limit", "10"))),
       "`limit`: invalid type: string \"10\", expected u64"},
      {failed(count_arg(field("offset", -1))),
       "`offset`: invalid type: integer `-1`, expected u64"},
      {failed(integer_arg(field("at", 2.5))),
       "`at`: invalid type: floating point `2.5`, expected i64"},
      {failed(flag_arg(field("clear", "true"))),
       "`clear`: invalid type: string \"true\", expected a boolean"},
      {failed(text_list_arg(field("add_tags", Json::parse(R"(["a",1])")))),
       "`add_tags`: invalid type: integer `1`, expected a string"},
      {failed(text_list_arg(field("add_tags", "a"))),
       "`add_tags`: invalid type: string \"a\", expected a sequence"},
      {failed(sequence_arg(field("attendees", Json::object()))),
       "`attendees`: invalid type: map, expected a sequence"},
      {failed(choice_arg(field("action", 3), std::vector<std::string_view>{"add"})),
       "`action`: invalid type: integer `3`, expected a string"},
      {failed(choice_arg(field("attendees[2].response", "maybe"),
                         std::vector<std::string_view>{"accepted", "declined"})),
       "`attendees[2].response`: unknown variant `maybe`, expected `accepted` or `declined`"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.outcome) << c.message;
    EXPECT_EQ(c.outcome.error().message, c.message);
  }
}

TEST(AllowedFilterValue, RefusesAnyOtherTextNamingTheAllowedOnes) {
  // Three names exercise both joints, the comma and the final "or"; kAudioSources below has two
  // and shows the "or" alone.
  constexpr std::string_view kThree[] = {"meeting", "import", "any"};
  EXPECT_TRUE(allowed_filter_value("kind", std::nullopt, kThree));
  EXPECT_TRUE(allowed_filter_value("kind", "import", kThree));
  // Differs from an allowed value just in the capital letter, which pins the comparison as
  // case-sensitive.
  EXPECT_EQ(allowed_filter_value("kind", "Import", kThree).error().message,
            R"(Invalid `kind`: Import. Use "meeting", "import" or "any".)");
  EXPECT_EQ(allowed_filter_value("source", "mic", kAudioSources).error().message,
            R"(Invalid `source`: mic. Use "microphone" or "system".)");
  // An empty text is refused, unlike nullopt, and leaves nothing between the colon and the full
  // stop.
  EXPECT_EQ(allowed_filter_value("source", "", kAudioSources).error().message,
            R"(Invalid `source`: . Use "microphone" or "system".)");
}

} // namespace
} // namespace vorma::app::mcp_server
