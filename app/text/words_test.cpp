/*
 * Checks both ways of splitting text through tables of named cases, with SCOPED_TRACE putting the
 * case name into a failure. The text_words cases stay near the end of ASCII, while the count_words
 * cases cover punctuation, numbers, symbols and malformed bytes.
 */
#include "app/text/words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::text {
namespace {

using Words = std::vector<std::string>;

// The assistant's own tests cover the splitting itself; these pin the edge of
// ASCII, where letters below U+00AA are only A-Z and a-z.
TEST(TextWords, LettersJustAboveAsciiAreWordsOnlyWhenAlphabetic) {
  struct Case {
    const char* name;
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"feminine ordinal U+00AA", "n\u00AAo", {"n\u00AAo"}},
      {"micro sign U+00B5", "\u00B5M", {"\u00B5m"}},
      {"section sign U+00A7 separates", "a\u00A7b", {"a", "b"}},
      {"copyright U+00A9 separates", "a\u00A9b", {"a", "b"}},
      {"no-break space separates", "a\u00A0b", {"a", "b"}},
      {"underscore separates", "a_b", {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_words(c.text), c.words);
  }
}

TEST(CountWords, CountsSegmentsThatHoldALetterOrDigit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t words;
  };
  // "3.14" and "1,000" each stay one segment. The malformed case is written as two literals
  // because \x would otherwise take the following "cd" as more hex digits.
  const Case cases[] = {
      {"empty", "", 0},
      {"only blanks and punctuation", " \t… — ?!\n", 0},
      {"apostrophes inside a word", "It's 3 o'clock, ok?", 4},
      {"a hyphen separates", "e-mail", 2},
      {"a number with a point", "3.14 and 1,000", 3},
      {"underscore joins", "snake_case", 1},
      {"letters beyond ASCII", "Grüße, Ærø!", 2},
      {"a line feed separates", "one\ntwo", 2},
      {"a symbol is no word", "\u00A9 \U0001F600 a", 1},
      {"invalid UTF-8 separates",
       "ab\xff"
       "cd",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_words(c.text), c.words);
  }
}

} // namespace
} // namespace vorma::app::text
