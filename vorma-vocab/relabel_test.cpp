#include "vorma-vocab/relabel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::vocab {
namespace {

// Old words "w0 w1 ..." timed one second each: word i spans [i, i + 0.5].
std::vector<WordTimingEntry> timed(std::string_view text) {
  std::vector<WordTimingEntry> out;
  for (const auto& word : split_relabel_words(text)) {
    const double start = static_cast<double>(out.size());
    out.push_back({word, start, start + 0.5});
  }
  return out;
}

struct AlignCase {
  const char* name;
  const char* old_text;
  const char* new_text;
  std::vector<RelabelAnchor> anchors;
};

class AlignRelabel : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignRelabel, FindsTheAnchors) {
  const auto& c = GetParam();
  EXPECT_EQ(align_relabel(split_relabel_words(c.old_text), split_relabel_words(c.new_text)),
            c.anchors);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignRelabel,
    ::testing::Values(
        AlignCase{"identical", "a b c", "a b c", {{0, 0}, {1, 1}, {2, 2}}},
        AlignCase{"prefix_only", "the cube control", "the Kubectl", {{0, 0}}},
        AlignCase{"suffix_only", "x a", "y z a", {{1, 2}}},
        AlignCase{"prefix_and_suffix_insertion", "a b c", "a x y b c", {{0, 0}, {1, 3}, {2, 4}}},
        // Equal lengths match position by position, never by subsequence.
        AlignCase{"same_length_positions", "a b c d", "a c b d", {{0, 0}, {3, 3}}},
        AlignCase{"same_length_inner_match", "a b c d e", "a x c y e", {{0, 0}, {2, 2}, {4, 4}}},
        AlignCase{
            "lcs_middle", "a b c d e", "a c x d y e", {{0, 0}, {2, 1}, {3, 3}, {5 - 1, 6 - 1}}},
        // On a tie the new side advances, so 'a' is matched rather than 'b'.
        AlignCase{"lcs_tie_advances_new", "a b", "b a c", {{0, 1}}},
        // Prefix and suffix never overlap on repeated words.
        AlignCase{"no_overlap", "a a", "a a a", {{0, 0}, {1, 1}}},
        AlignCase{"case_sensitive", "Kubectl", "kubectl", {}},
        AlignCase{"old_empty", "", "a b", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RelabelCase {
  const char* name;
  const char* old_text;
  const char* new_text;
  std::vector<WordTimingEntry> expected;
};

class RelabelTimings : public ::testing::TestWithParam<RelabelCase> {};

TEST_P(RelabelTimings, KeepsTimesAligned) {
  const auto& c = GetParam();
  EXPECT_EQ(relabel_word_timings(timed(c.old_text), c.new_text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelabelTimings,
    ::testing::Values(
        // The changed stretch of a different length spans the words it replaces.
        RelabelCase{"prefix_then_merge",
                    "the cube control",
                    "the Kubectl",
                    {{"the", 0, 0.5}, {"Kubectl", 1, 2.5}}},
        RelabelCase{"same_count_one_changed",
                    "a b c",
                    "a x c",
                    {{"a", 0, 0.5}, {"x", 1, 1.5}, {"c", 2, 2.5}}},
        // Inserted words get zero length at the end of the word before them.
        RelabelCase{
            "insertion",
            "a b c",
            "a x y b c",
            {{"a", 0, 0.5}, {"x", 0.5, 0.5}, {"y", 0.5, 0.5}, {"b", 1, 1.5}, {"c", 2, 2.5}}},
        RelabelCase{
            "suffix_then_split", "x a", "y z a", {{"y", 0, 0.5}, {"z", 0, 0.5}, {"a", 1, 1.5}}},
        RelabelCase{"deletion_before_suffix", "a b c", "c", {{"c", 2, 2.5}}},
        // An insertion before any output takes the start of the next old word.
        RelabelCase{
            "insertion_at_front", "a b", "x a b", {{"x", 0, 0}, {"a", 0, 0.5}, {"b", 1, 1.5}}},
        RelabelCase{"lcs_middle",
                    "a b c d e",
                    "a c x d y e",
                    {{"a", 0, 0.5},
                     {"c", 2, 2.5},
                     {"x", 2.5, 2.5},
                     {"d", 3, 3.5},
                     {"y", 3.5, 3.5},
                     {"e", 4, 4.5}}},
        RelabelCase{"trailing_deletion", "a b c", "a b", {{"a", 0, 0.5}, {"b", 1, 1.5}}},
        RelabelCase{"white_space_only", "a b", " \t\n", {}},
        RelabelCase{"old_empty", "", "a b", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RelabelWords, SplitsAtUnicodeWhiteSpace) {
  EXPECT_EQ(split_relabel_words("  a\tb\n\nc\u00a0d\u2003e  "),
            (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  EXPECT_TRUE(split_relabel_words("").empty());
}

} // namespace
} // namespace vorma::vocab
