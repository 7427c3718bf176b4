/*
 * Checks that reading a change set in parts gives what reading the whole text gives.
 * expect_same_as_whole sends one text through read_changeset and read_changeset_in_parts, then
 * compares either the two change sets or the two error texts. The fixed cases also state which
 * texts split_changeset takes. Those it turns down must still get the whole-text reader's answer,
 * so a new case needs both an expected split and that comparison. Seeded mutations then try texts
 * that nobody wrote out by hand.
 */
#include "vorma-sync-core/exchange/changeset_parts.h"

#include <string>

#include <gtest/gtest.h>

#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

using Json = nlohmann::json;

const std::string kClock = "1767110400000-000042-ab000000000000000000000000000000";
const std::string kDevice = "0123456789abcdef0123456789abcdef";

// The value holds escaped quotes and a bracket pair, as in line \"2\" [x]. A splitter that counted
// brackets or ended strings without minding escapes would cut the row in the wrong place.
std::string row_text(int n) {
  return "{\"tbl\":\"segment\",\"pk\":\"s" + std::to_string(n) +
         "\",\"fields\":{\"text\":{\"v\":\"line \\\"" + std::to_string(n) + "\\\" [x]\",\"hlc\":\"" +
         kClock + "\"}}}";
}

std::string changeset_text(int rows) {
  std::string text = "{\"schema\":5,\"rows\":[";
  for (int n = 0; n < rows; ++n)
    text += (n ? "," : "") + row_text(n);
  return text + "],\"refs\":[" + row_text(1000) + "],\"origins\":{\"m1\":\"" + kDevice +
         "\"},\"dictation_origins\":{}}";
}

// Pieces of three, run last first, to show the order of the work does not matter.
void backwards_in_threes(std::size_t n, const std::function<void(std::size_t, std::size_t)>& work) {
  for (std::size_t end = n; end > 0;) {
    // Stops at 0 because end is unsigned and end - 3 would wrap. For n = 4 the calls are (1, 4)
    // and then (0, 1); for n = 0 there is no call.
    const std::size_t begin = end >= 3 ? end - 3 : 0;
    work(begin, end);
    end = begin;
  }
}

// The same answer as the whole-text reader: the same change set, or the same refusal.
void expect_same_as_whole(const std::string& text) {
  const auto whole = read_changeset(text);
  const auto parts = read_changeset_in_parts(text, backwards_in_threes);
  // Both must succeed or both fail before either is opened below, since the branch looks only at
  // whole.
  ASSERT_EQ(whole.has_value(), parts.has_value()) << text;
  if (whole)
    EXPECT_EQ(*whole, *parts) << text;
  else
    EXPECT_EQ(whole.error().text(), parts.error().text()) << text;
}

std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// A row whose value nests so that the row reaches `levels` levels itself.
std::string row_reaching(std::size_t levels) {
  // The row, its fields and the field take three levels, so 126 asks for 123 arrays. A count below
  // 3 would wrap.
  return "{\"tbl\":\"segment\",\"pk\":\"deep\",\"fields\":{\"text\":{\"v\":" + nested(levels - 3) +
         ",\"hlc\":\"" + kClock + "\"}}}";
}

TEST(ChangesetParts, SplitsTheRowsAndKeepsTheRest) {
  const std::string text = changeset_text(4); // the parts point into it
  const auto parts = split_changeset(text);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->rows.size(), 4u);
  EXPECT_EQ(parts->rows[2], row_text(2));
  ASSERT_EQ(parts->refs.size(), 1u);
  EXPECT_EQ(parts->refs[0], row_text(1000));
  // What is left keeps both arrays in place but empty, next to the schema and the origins.
  EXPECT_EQ(parts->rest, "{\"schema\":5,\"rows\":[],\"refs\":[],\"origins\":{\"m1\":\"" + kDevice +
                             "\"},\"dictation_origins\":{}}");
  expect_same_as_whole(changeset_text(50));
}

TEST(ChangesetParts, AnythingUnusualGoesToTheWholeTextReader) {
  const std::string rows = "[" + row_text(1) + "]";
  struct Case {
    std::string name;
    std::string text;
    bool splits;
  };
  // Splitting judges the outline, not the content: a bad row or a string schema splits and is
  // refused later, while the valid array form does not split. For depth, the outer object and the
  // rows array add two levels, so a row of 126 makes 128 and still splits, and one of 127 makes
  // 129 and does not.
  const std::vector<Case> cases = {
      {"spaces everywhere", " { \"refs\" : [ ] ,\n\"schema\" : 2 , \"rows\" : " + rows + " } ", true},
      {"empty rows", R"({"schema":2,"rows":[],"refs":[]})", true},
      {"array form", "[2," + rows + ",[]]", false},
      {"a repeated key", R"({"schema":2,"rows":[],"refs":[],"refs":[]})", false},
      {"an unknown key", R"({"schema":2,"rows":[],"refs":[],"extra":1})", false},
      {"an escaped key", R"({"sch\u0065ma":2,"rows":[],"refs":[]})", false},
      {"no refs", R"({"schema":2,"rows":[]})", false},
      {"rows not an array", R"({"schema":2,"rows":{},"refs":[]})", false},
      {"null origins", R"({"schema":2,"rows":[],"refs":[],"origins":null})", true},
      {"a string schema", R"({"schema":"2","rows":[],"refs":[]})", true},
      {"text after the end", R"({"schema":2,"rows":[],"refs":[]} x)", false},
      {"a missing comma between rows", "{\"schema\":2,\"rows\":[" + row_text(1) + row_text(2) +
                                           "],\"refs\":[]}",
       false},
      {"a trailing comma", "{\"schema\":2,\"rows\":[" + row_text(1) + ",],\"refs\":[]}", false},
      {"a bad row", R"({"schema":2,"rows":[{"tbl":1}],"refs":[]})", true},
      {"bad bytes in a row", "{\"schema\":2,\"rows\":[" + row_text(1) + ",\"\xff\"],\"refs\":[]}",
       true},
      {"unclosed", "{\"schema\":2,\"rows\":[" + row_text(1), false},
      {"a row as deep as a change set allows",
       "{\"schema\":2,\"rows\":[" + row_reaching(126) + "],\"refs\":[]}", true},
      {"a row one level deeper", "{\"schema\":2,\"rows\":[" + row_reaching(127) + "],\"refs\":[]}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_changeset(c.text).has_value(), c.splits);
    expect_same_as_whole(c.text);
  }
}

TEST(ChangesetParts, SeededMutationsGiveWhatTheWholeTextReaderGives) {
  // Besides the plain form, the samples bring white space, a repeated origin key, and a row and
  // field in array form.
  const std::string samples[] = {
      changeset_text(3),
      " { \"refs\" : [ ] , \"schema\" : 2 , \"rows\" : [" + row_text(7) +
          "] , \"origins\" : { \"a\" : \"b\", \"a\" : \"c\" } } ",
      "{\"schema\":2,\"rows\":[[\"tag\",\"t1\",{\"hue\":[3,\"" + kClock + "\"]},null]],\"refs\":[]}",
  };
  testing::ByteMutator mutator(0x5917);
  for (int round = 0; round < 3000; ++round) {
    // Samples take turns, which gives each of the three 1000 rounds.
    const std::string& sample = samples[round % std::size(samples)];
    const Bytes bytes = mutator.mutate(Bytes(sample.begin(), sample.end()));
    expect_same_as_whole(std::string(bytes.begin(), bytes.end()));
  }
}

} // namespace
} // namespace vorma::sync
