/*
 * Splits text into words, reduces text to comparison keys and measures how far two keys differ.
 * All decoding goes through `next_scalar`, which moves the byte index on and yields a negative
 * value for malformed input.
 */
#include "app/dictation/internal/word_match.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "app/text/unicode.h"

namespace vorma::app::dictation::internal {

namespace {

using text::next_scalar;

bool alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  // The numeric type also admits characters that are not decimal digits, such as a fraction sign.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool word_character(UChar32 c) { return c == '-' || c == '\'' || alphanumeric(c); }

} // namespace

// A lone hyphen counts as a word: "a - b" gives {0, 1}, {2, 3}, {4, 5}, though the key of the
// middle one is empty.
std::vector<WordSpan> word_spans(std::string_view text) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::vector<WordSpan> spans;
  std::size_t open = kNone;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (word_character(next_scalar(text, i))) {
      if (open == kNone) open = at;
    } else if (open != kNone) {
      spans.push_back({open, at});
      open = kNone;
    }
  }
  if (open != kNone) spans.push_back({open, text.size()});
  return spans;
}

std::u32string match_key(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (alphanumeric(next_scalar(text, i))) kept.append(text.substr(at, i - at));
  }
  // Lower-cased as a whole string and decoded again, because one letter can become several scalar
  // values.
  const std::string lower = text::unicode_lower(kept);
  std::u32string key;
  for (std::size_t i = 0; i < lower.size();) {
    const UChar32 c = next_scalar(lower, i);
    if (c >= 0) key.push_back(static_cast<char32_t>(c));
  }
  return key;
}

// Keeps two rows of the distance table; after each swap `previous` holds the row just filled.
// "flow" and "flaw" give 1, and an empty side gives the other's length.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

} // namespace vorma::app::dictation::internal
