/*
 * Runs the word grouping and the detokeniser over a small hand-made vocabulary. The timing cases
 * form a table of token ids, start times, a final end time and the expected words, all checked by
 * one loop. Ids 0 and 12 are control pieces and 999 is absent from the vocabulary, which covers
 * both ways a token can be skipped.
 */
#include "vorma-inference/word_timings.h"

#include <gtest/gtest.h>

namespace vorma::inference {
namespace {

// Must stay above kVocab, which uses it during initialisation; a std::string lets `+` join it to
// literals.
const std::string W = "\xE2\x96\x81"; // the word-start mark

const TokenVocab kVocab{
    {0, "<unk>"},     {1, W + "hello"}, {2, ","},       {3, W + "wor"}, {4, "ld"},
    {5, "."},         {6, W},           {7, "it"},      {8, W + "?"},   {9, "s"},
    {10, W + "(see"}, {11, ")"},        {12, "<|en|>"}, {13, W + "a"},
};

TEST(WordTimings, GroupsPiecesIntoTimedWords) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> times;
    std::uint64_t end;
    std::vector<WordTiming> expected;
  };
  // In the first case the comma joins "hello", whose end is then 160, the time of the next word
  // start, not the comma's own 80. Skipped tokens also leave their time to the word before:
  // "hello" runs from 80 to 320 across ids 0 and 999.
  const Case cases[] = {
      {"word starts, inner pieces and punctuation",
       {1, 2, 3, 4, 5},
       {0, 80, 160, 240, 320},
       400,
       {{"hello,", 0, 160}, {"world.", 160, 400}}},
      {"first piece without a mark opens a word",
       {4, 1},
       {40, 120},
       200,
       {{"ld", 40, 120}, {"hello", 120, 200}}},
      {"a lone mark opens the word of the next pieces",
       {1, 6, 7, 9},
       {0, 80, 160, 240},
       320,
       {{"hello", 0, 80}, {"its", 80, 320}}},
      {"punctuation with a mark still joins the word before",
       {3, 4, 8},
       {0, 80, 160},
       240,
       {{"world?", 0, 240}}},
      {"an opening bracket opens a word, the closing one joins",
       {13, 10, 11},
       {0, 80, 160},
       240,
       {{"a", 0, 80}, {"(see)", 80, 240}}},
      {"control pieces and unknown ids take no part",
       {12, 1, 0, 999, 3, 4},
       {0, 80, 160, 240, 320, 400},
       480,
       {{"hello", 80, 320}, {"world", 320, 480}}},
      {"a trailing lone mark is dropped", {1, 6}, {0, 80}, 160, {{"hello", 0, 160}}},
      {"the last end is never before the last start",
       {1, 3},
       {0, 500},
       100,
       {{"hello", 0, 500}, {"wor", 500, 500}}},
      {"ids without a time are ignored", {1, 3}, {0}, 100, {{"hello", 0, 100}}},
      {"nothing", {}, {}, 100, {}},
  };
  for (const auto& c : cases) {
    // Names the failing case, as the cases share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(word_timings_from_tokens(c.ids, c.times, c.end, kVocab), c.expected);
  }
}

TEST(Detokenize, JoinsPiecesWithSpacesAtWordStarts) {
  EXPECT_EQ(detokenize(std::vector<std::uint32_t>{1, 2, 3, 4, 5}, kVocab), "hello, world.");
  // The lone mark gives a leading space, which is trimmed; the other skipped ids add nothing.
  EXPECT_EQ(detokenize(std::vector<std::uint32_t>{12, 6, 7, 9, 0, 999}, kVocab), "its");
  EXPECT_EQ(detokenize(std::vector<std::uint32_t>{}, kVocab), "");
  EXPECT_TRUE(is_control_piece("<unk>"));
  EXPECT_FALSE(is_control_piece("<>"));
  // The mark comes first, so the piece does not begin with "<".
  EXPECT_FALSE(is_control_piece(W + "<b>"));
}

} // namespace
} // namespace vorma::inference
