/*
 * Brings words to a comparable form, scores how alike two texts are, and looks words up in a fixed
 * list. Normalisation lowers one character at a time, while similarity lowers the whole text, so
 * the two can differ on a final Greek sigma. The stop-word lookup does no normalising itself and
 * expects a word already in normal form.
 */
#include "vorma-inference/vocab/vocab_text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::vocab {
namespace {

// The array size comes from the header. A list that is too long fails to compile, but one that is
// too short leaves empty entries at the end, and the empty word would then count as a stop word.
constexpr std::array<std::string_view, kStopWordCount> kStopWords = {
    "a",     "an",    "the",   "some",    "any",     "no",    "every", "each",  "all",   "and",
    "or",    "but",   "so",    "if",      "then",    "than",  "as",    "in",    "on",    "at",
    "to",    "for",   "of",    "with",    "by",      "from",  "up",    "down",  "out",   "about",
    "into",  "over",  "after", "before",  "between", "under", "is",    "are",   "was",   "were",
    "be",    "been",  "being", "am",      "have",    "has",   "had",   "do",    "does",  "did",
    "will",  "would", "can",   "could",   "go",      "goes",  "went",  "come",  "comes", "came",
    "get",   "got",   "take",  "took",    "make",    "made",  "say",   "said",  "see",   "saw",
    "know",  "knew",  "think", "thought", "i",       "you",   "he",    "she",   "it",    "we",
    "they",  "me",    "him",   "her",     "us",      "them",  "my",    "your",  "his",   "its",
    "our",   "their", "this",  "that",    "these",   "those", "who",   "what",  "which", "where",
    "when",  "how",   "why",   "just",    "also",    "only",  "even",  "still", "now",   "here",
    "there", "very",  "well",  "back",    "way",     "own",   "new",   "old",   "good",  "great",
    "first", "last"};

} // namespace

std::string normalize_vocab_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool at_space = true; // drops leading white space
  for (char32_t original : unicode::decode_utf8_lossy(text)) {
    for (char32_t c : unicode::to_lower_char(original)) {
      if (unicode::is_alphanumeric(c) || c == U'\'' || c == U'-') {
        unicode::append_utf8(out, c);
        at_space = false;
      } else if (unicode::is_white_space(c)) {
        // Dropped characters leave `at_space` alone, so "a . b" yields one space: the second one
        // finds the flag still set.
        if (!at_space) {
          out.push_back(' ');
          at_space = true;
        }
      }
      // Punctuation and symbols vanish without ending the word.
    }
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

float text_similarity(std::string_view a, std::string_view b) {
  const std::u32string x = unicode::decode_utf8_lossy(unicode::to_lower_full(a));
  const std::u32string y = unicode::decode_utf8_lossy(unicode::to_lower_full(b));
  const std::size_t m = std::max(x.size(), y.size());
  if (m == 0) return 1.0f;
  // Two rows of counters over the second text.
  std::vector<std::size_t> previous(y.size() + 1);
  std::vector<std::size_t> current(y.size() + 1);
  // Turning an empty prefix into the first j characters takes j insertions.
  for (std::size_t j = 0; j <= y.size(); ++j)
    previous[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
      // The cheapest of deleting from x, inserting from y, or substituting, which is free when the
      // characters match.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    // The finished row is now in `previous`, which is why the distance is read from there, even
    // when x is empty and the loop never runs.
    std::swap(previous, current);
  }
  const std::size_t distance = previous[y.size()];
  // "kitten" and "sitting" are 3 edits apart with a longer length of 7, giving about 0.571.
  return 1.0f - static_cast<float>(distance) / static_cast<float>(m);
}

const std::array<std::string_view, kStopWordCount>& stop_words() { return kStopWords; }

bool is_stop_word(std::string_view normalized_word) {
  // Built on the first call; its views point at string literals, which live as long as the
  // program.
  static const std::unordered_set<std::string_view> set(kStopWords.begin(), kStopWords.end());
  return set.contains(normalized_word);
}

} // namespace vorma::inference::vocab
