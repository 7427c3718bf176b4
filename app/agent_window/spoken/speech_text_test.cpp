/*
 * Runs whole chunks through spoken_text_passes and compares the result with the exact speech
 * expected. Each test holds a table for one kind of rewrite and hands it to check. A row passes
 * through the complete rewrite, not a single step, so its expected text also shows how the steps
 * combine, such as the spacing left tidy once a citation is gone.
 */
#include "app/agent_window/spoken/speech_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorma::app::agent_window {
namespace {

// An empty optional means that the chunk is not spoken at all. It does not compare equal to an
// empty string, so a result of "" would fail such a row.
struct Case {
  std::string chunk;
  std::optional<std::string> spoken;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row. The chunk
// is printed because all rows fail at the same source line.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(spoken_text_passes(c.chunk), c.spoken) << "chunk: " << c.chunk;
}

// A mark goes only when space follows it, which is why "2.5 hours" and "#tag" stay whole. Just the
// first mark is taken: "1. one 2. two" loses "1." and keeps "2.".
TEST(SpokenTextPasses, DropsOneLeadingListMarkOrHeading) {
  check({
      {"## Next steps", "Next steps"},
      {"1) Call the client", "Call the client"},
      {"- item", "item"},
      {"  * starred", "starred"},
      {"12. Twelfth", "Twelfth"},
      {"2.5 hours", "2.5 hours"},
      {"#tag", "#tag"},
      {"- first - second", "first - second"},
      {"1. one 2. two", "one 2. two"},
      {"\u3000## \u898b\u51fa\u3057", "\u898b\u51fa\u3057"}, // ideographic space, CJK heading
      {"\u0661. \u0628\u0646\u062f", "\u0628\u0646\u062f"},  // an Arabic-Indic list number
  });
}

// Taking out [12:05] alone would leave a space before the comma, and the expected text has none.
// Three digits before the colon make no time, so [123:45] stays.
TEST(SpokenTextPasses, RemovesTimeCitations) {
  check({
      {"As agreed [12:05], we ship.", "As agreed, we ship."},
      {"(1:02:33)", std::nullopt},
      {"Said twice (3:04) and [1:02:33].", "Said twice and."},
      {"Done [\uff11\uff12:\uff10\uff15].", "Done."}, // full-width digits
      {"A ratio [123:45] stays.", "A ratio [123:45] stays."},
  });
}

// A slash alone does not make a path: "and/or" and "1/2" are read as written, while "src/main.rs"
// becomes "a file". The full stop or exclamation mark that ends the sentence is not swallowed with
// the path.
TEST(SpokenTextPasses, SaysPathsAsAFileAndLinksAsALink) {
  check({
      {"See src/main.rs.", "See a file."},
      {"Open ~/notes", "Open a file"},
      {"C:\\Users\\me", "a file"},
      {"/usr/bin", "a file"},
      {"and/or", "and/or"},
      {"either/or", "either/or"},
      {"1/2", "1/2"},
      {"24/7", "24/7"},
      {"a/.env", "a/.env"},
      {"a/b.c_d", "a/b.c_d"},
      {"Read https://example.com/docs).", "Read a link)."},
      {"(www.example.com/path)", "a link)"},
      {"(www.example.com)", "(a link)"},
      {"Visit www.example.com today", "Visit a link today"},
      {"Run `scripts/test.sh` now", "Run a file now"},
      {"Try `and/or` here", "Try and/or here"},
      {"\u041f\u0443\u0442\u044c: \u043f\u0430\u043f\u043a\u0430/"
       "\u0444\u0430\u0439\u043b.txt!",
       "\u041f\u0443\u0442\u044c: a file!"},
      {"\u0661/\u0662", "\u0661/\u0662"}, // Arabic-Indic digits: no letter
      // "www." inside a word is no link, by Unicode's idea of a word.
      {"\u00e9www.example.com", "\u00e9www.example.com"},
      {"x.www.example.com", "x.a link"},
  });
}

// An underscore between two letters stays, one at the edge of a word goes. Letters outside ASCII
// count as letters here, so the one after "ß" in "_straße_" is an edge and the one in "grüße_welt"
// is not.
TEST(SpokenTextPasses, RemovesEmphasisMarksButKeepsUnderscoresInsideWords) {
  check({
      {"**Important** note", "Important note"},
      {"A `word` in ticks", "A word in ticks"},
      {"snake_case", "snake_case"},
      {"_word_", "word"},
      {"__init__ runs", "init runs"},
      {"gr\u00fc\u00dfe_welt", "gr\u00fc\u00dfe_welt"},
      {"_stra\u00dfe_", "stra\u00dfe"},
      {"a * b", "a b"},
  });
}

// Runs of tabs or spaces shrink to one space, but a line break survives. A chunk of punctuation
// alone gives nothing, and so does a list mark with no text after it.
TEST(SpokenTextPasses, TidiesSpacingAndSaysNothingWithoutLettersOrDigits) {
  check({
      {"Hello , world  again .", "Hello, world again."},
      {"Hello\u00a0!", "Hello!"},
      {"tab\t\tand\nline", "tab and\nline"},
      {"  padded  ", "padded"},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"...", std::nullopt},
      {"\u2014", std::nullopt},
      {"***", std::nullopt},
      {"- ", std::nullopt},
  });
}

} // namespace
} // namespace vorma::app::agent_window
