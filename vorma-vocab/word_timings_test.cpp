/*
 * Checks the JSON reader and writer of word timings against tables of literal texts. One table
 * pairs accepted texts with the entries they must give, a second lists texts that must fail as a
 * whole, and the remaining tests compare written text character by character and read a written
 * list back.
 */
#include "vorma-vocab/word_timings.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::vocab {
namespace {

using Entries = std::vector<WordTimingEntry>;

// Entries are compared with their defaulted ==, so order counts and times must be equal as
// doubles, without tolerance.
struct ReadCase {
  const char* name;
  const char* text;
  Entries expected;
};

class ReadsWordTimings : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadsWordTimings, AsEntries) {
  auto read = read_word_timings(GetParam().text);
  // Stops the test here on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, GetParam().expected);
}

// The nested row hides a second "word" inside an unknown key, which must neither replace the real
// one nor count as a repeat. The last row has an end before its start (5 to 4) and must come back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    WordTimings, ReadsWordTimings,
    ::testing::Values(
        ReadCase{"empty_list", "[]", {}},
        ReadCase{"blanks_around_tokens",
                 " \t[ {\"word\" : \"a\" ,\r\n\"startTime\":0,\"endTime\":1} ]\n",
                 {{"a", 0, 1}}},
        ReadCase{
            "integers_are_times", R"([{"word":"a","startTime":1,"endTime":2}])", {{"a", 1, 2}}},
        ReadCase{"keys_in_any_order",
                 R"([{"endTime":2.5,"word":"a","startTime":1.5}])",
                 {{"a", 1.5, 2.5}}},
        ReadCase{"extra_scalar_key_skipped",
                 R"([{"word":"a","confidence":0.9,"startTime":0,"endTime":1}])",
                 {{"a", 0, 1}}},
        ReadCase{"extra_nested_key_skipped",
                 R"([{"word":"a","x":{"y":[1,{"z":null}],"word":"no"},"startTime":0,"endTime":1}])",
                 {{"a", 0, 1}}},
        ReadCase{"extra_key_twice_is_fine",
                 R"([{"word":"a","n":1,"n":"two","startTime":0,"endTime":1}])",
                 {{"a", 0, 1}}},
        ReadCase{"escapes_decoded",
                 R"([{"word":"say \"hi\"\u00e9","startTime":0,"endTime":1}])",
                 {{"say \"hi\"\u00e9", 0, 1}}},
        ReadCase{"array_form",
                 R"([["hello",1,1.5],{"word":"b","startTime":2,"endTime":3}])",
                 {{"hello", 1, 1.5}, {"b", 2, 3}}},
        ReadCase{"unordered_times_kept",
                 R"([{"word":"b","startTime":5,"endTime":4},["a",1,2]])",
                 {{"b", 5, 4}, {"a", 1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefuseCase {
  const char* name;
  const char* text;
};

class RefusesWordTimings : public ::testing::TestWithParam<RefuseCase> {};

// Only the failure is checked, so the wording of the messages can change without breaking these
// rows.
TEST_P(RefusesWordTimings, Entirely) { EXPECT_FALSE(read_word_timings(GetParam().text)); }

// Many rows are an accepted text with one thing changed. "StartTime" is taken for an unknown key,
// so that entry fails for lack of a start. 1e400 is beyond the range of a double and is rejected
// by the parser itself. In the last row a good entry has already been stored when the null
// arrives, and the read must still fail.
INSTANTIATE_TEST_SUITE_P(
    WordTimings, RefusesWordTimings,
    ::testing::Values(
        RefuseCase{"empty_text", ""}, RefuseCase{"blank_text", " \n\t"}, RefuseCase{"null", "null"},
        RefuseCase{"object", "{}"}, RefuseCase{"number", "1"}, RefuseCase{"string", R"("[]")"},
        RefuseCase{"scalar_element", "[1]"},
        RefuseCase{"missing_key", R"([{"word":"a","startTime":0}])"},
        RefuseCase{"key_case_differs", R"([{"word":"a","StartTime":0,"endTime":1}])"},
        RefuseCase{"repeated_key", R"([{"word":"a","startTime":0,"startTime":1,"endTime":1}])"},
        RefuseCase{"repeated_word", R"([{"word":"a","word":"b","startTime":0,"endTime":1}])"},
        RefuseCase{"null_time", R"([{"word":"a","startTime":null,"endTime":1}])"},
        RefuseCase{"quoted_time", R"([{"word":"a","startTime":"1.5","endTime":1}])"},
        RefuseCase{"bool_time", R"([{"word":"a","startTime":true,"endTime":1}])"},
        RefuseCase{"array_time", R"([{"word":"a","startTime":[1],"endTime":1}])"},
        RefuseCase{"object_word", R"([{"word":{},"startTime":0,"endTime":1}])"},
        RefuseCase{"number_word", R"([{"word":1,"startTime":0,"endTime":1}])"},
        RefuseCase{"overflowing_time", R"([{"word":"a","startTime":1e400,"endTime":1}])"},
        RefuseCase{"array_two_values", R"([["hello",1]])"},
        RefuseCase{"array_four_values", R"([["hello",1,1.5,2]])"},
        RefuseCase{"array_wrong_order", R"([[1,"hello",1.5]])"},
        RefuseCase{"array_nested_value", R"([["hello",[1],1.5]])"},
        RefuseCase{"trailing_comma", R"([["a",0,1],])"},
        RefuseCase{"text_after_list", R"([["a",0,1]] x)"}, RefuseCase{"second_list", "[] []"},
        RefuseCase{"bad_entry_after_good_ones", R"([["a",0,1],["b",0,null]])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteWordTiming, KeysInOrderWithoutSpaces) {
  struct Case {
    WordTimingEntry entry;
    const char* expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [entry, expected] : {
           Case{{"the", 0.5, 1.25}, R"({"word":"the","startTime":0.5,"endTime":1.25})"},
           Case{{"one", 1, 2}, R"({"word":"one","startTime":1.0,"endTime":2.0})"},
           Case{{"tiny", 0.1, 1e-7}, R"({"word":"tiny","startTime":0.1,"endTime":1e-07})"},
           Case{{"q\"\\\n\u00e9", 0, -0.0},
                R"({"word":"q\"\\\n)"
                "\u00e9"
                R"(","startTime":0.0,"endTime":-0.0})"},
           Case{{"x", std::nan(""), inf}, R"({"word":"x","startTime":null,"endTime":null})"},
       }) {
    // The leading "<" must survive, which proves that the writer appends and does not overwrite.
    std::string out = "<";
    write_word_timing(entry, out);
    EXPECT_EQ(out, std::string("<") + expected);
  }
}

TEST(SerializeWordTimings, ListFormAndRoundTrip) {
  EXPECT_EQ(serialize_relabel_word_timings({}).value(), "[]");
  // 0.1 + 0.2 is 0.30000000000000004 as a double, so the round trip fails if any digit is lost;
  // 7e22 takes the exponent form.
  const Entries entries{{"Kubectl", 0.25, 1.5}, {"ünï", 2, 2}, {"third", 0.1 + 0.2, 7e22}};
  const auto text = serialize_relabel_word_timings(entries);
  ASSERT_TRUE(text);
  // The first 52 characters run up to the brace that opens the second entry, so the comma between
  // entries is covered too.
  EXPECT_EQ(text->substr(0, 52), R"([{"word":"Kubectl","startTime":0.25,"endTime":1.5},{)");
  EXPECT_EQ(read_word_timings(*text).value(), entries);
}

// One row each for a NaN start, an infinite end and the byte 0xff, which occurs in no valid UTF-8.
TEST(SerializeWordTimings, RefusesListsThatWouldNotReadBack) {
  EXPECT_FALSE(serialize_relabel_word_timings({{"x", std::nan(""), 1}}));
  EXPECT_FALSE(serialize_relabel_word_timings({{"x", 0, std::numeric_limits<double>::infinity()}}));
  EXPECT_FALSE(serialize_relabel_word_timings({{"\xff", 0, 1}}));
}

} // namespace
} // namespace vorma::vocab
