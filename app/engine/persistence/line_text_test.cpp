/*
 * Runs one table of strings through both the blank test and the word count, so the two are checked
 * against the same text.
 */
#include "app/engine/persistence/line_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::engine {
namespace {

TEST(LineText, BlankAndWordsByUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    bool blank;
    std::uint64_t words;
  };
  const std::vector<Case> cases = {
      {"", true, 0},
      {" \t\n\r\v\f", true, 0},
      {"\u00a0\u2003\u3000\u2028\u0085", true, 0},
      {"hello", false, 1},
      {"  two  words ", false, 2},
      {"a\u3000b\u00a0c\u202fd", false, 4},
      {"zero\u200bwidth", false, 1}, // U+200B is no white space
      {"bad\xff byte", false, 2},
      {"\xff", false, 1},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed text shows which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(is_blank_line(c.text), c.blank) << c.text;
    EXPECT_EQ(count_line_words(c.text), c.words) << c.text;
  }
}

} // namespace
} // namespace vorma::app::engine
