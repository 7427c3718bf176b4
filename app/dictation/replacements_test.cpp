/*
 * Checks the replacement rules through a table of texts and expected results, then the word
 * splitting, keys and edit distance they rest on. The table calls only the public function; the
 * second test pins the helpers' exact values, so a failure there points at the cause of one in the
 * table.
 */
#include "app/dictation/replacements.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/dictation/internal/word_match.h"

namespace vorma::app::dictation {
namespace {

using settings::TextReplacement;

struct Case {
  const char* what;
  std::vector<TextReplacement> rules;
  std::string text;
  std::string expected;
};

TEST(Replacements, Table) {
  // Two words, so windows of two are compared. In "open Zeta-flow now" these give "openzetaflow"
  // (1 - 4/12 = 0.67) and "zetaflownow" (1 - 3/11 = 0.73), both under the threshold.
  const TextReplacement zeta{"zeta flow", "ZetaFlow"};
  const TextReplacement teh{"teh", "the"};
  const std::vector<Case> cases = {
      {"case and spacing", {zeta}, "I opened zeta FLOW, then", "I opened ZetaFlow, then"},
      {"punctuation between the words", {zeta}, "open zeta, flow now", "open ZetaFlow now"},
      {"a hyphenated word is one word", {zeta}, "open Zeta-flow now", "open Zeta-flow now"},
      {"a joined word is one word", {zeta}, "open zetaflow now", "open zetaflow now"},
      {"one edit in eight", {zeta}, "zeta flaw", "ZetaFlow"},
      {"one edit in three is too many", {teh}, "tea", "tea"},
      {"capitalised", {teh}, "Teh end", "the end"},
      {"the full stop stays", {teh}, "end of teh.", "end of the."},
      {"adjacent occurrences", {{"a b", "X"}}, "a b a b", "X X"},
      {"matches do not overlap", {{"a b", "X"}}, "a b a", "X a"},
      {"later rules see earlier output", {{"x", "y"}, {"y", "z"}}, "x", "z"},
      {"a rule of punctuation only", {{"...", "X"}, {" ", "Y"}}, "a ... b", "a ... b"},
      {"a text shorter than the rule", {zeta}, "zeta", "zeta"},
      {"an empty replacement keeps the separators", {{"um", ""}}, "so um we", "so  we"},
      {"accented letters after lower-casing",
       {{"CAFÉ crème", "café crème"}},
       "un Café Crème.",
       "un café crème."},
      {"non-Latin letters", {{"москва", "Москва"}}, "в МОСКВА сейчас", "в Москва сейчас"},
      {"digits are letters of a key",
       {{"v2", "version two"}},
       "ship V2 now",
       "ship version two now"},
      {"a one-letter difference in a short word", {{"kube", "Kube"}}, "cube", "cube"},
      {"apostrophes are dropped from the key",
       {{"dont", "do not"}},
       "I don't know",
       "I do not know"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(apply_replacements(c.text, c.rules), c.expected) << c.what;
}

TEST(Replacements, WordsAndKeys) {
  using internal::WordSpan;
  // Spans are byte offsets with the end excluded; an apostrophe or hyphen inside a word does not
  // split it, and the closing "!" is left out.
  EXPECT_EQ(internal::word_spans("it's zeta-flow, 3rd!"),
            (std::vector<WordSpan>{{0, 4}, {5, 14}, {16, 19}}));
  // The invalid byte at offset 2 forms no word, and the offsets after it still count it.
  EXPECT_EQ(internal::word_spans("  \xff ok"), (std::vector<WordSpan>{{4, 6}}));
  EXPECT_EQ(internal::match_key("It's Zeta-Flow"), U"itszetaflow");
  // One capital becomes two letters.
  EXPECT_EQ(internal::match_key("İ"), U"i\u0307");
  // Two substitutions (k to s, e to i) and one added g.
  EXPECT_EQ(internal::edit_distance(U"kitten", U"sitting"), 3u);
  EXPECT_EQ(internal::edit_distance(U"", U"abc"), 3u);
}

} // namespace
} // namespace vorma::app::dictation
