// The pieces of replacement matching: the words of a text as byte ranges,
// the key two runs of words are compared by, and the edit distance between
// keys.
//
//   auto words = word_spans("zeta-flow, then");      // {0, 9}, {11, 15}
//   match_key("Zeta-Flow") == match_key("zetaflow");  // true
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::dictation::internal {

struct WordSpan {
  std::size_t start = 0;
  std::size_t end = 0; // one past the last byte
  bool operator==(const WordSpan&) const = default;
};

// Maximal runs of letters, digits (by the Unicode alphabetic and numeric
// properties), hyphens and apostrophes; bytes that are not UTF-8 separate.
std::vector<WordSpan> word_spans(std::string_view text);

// The letters and digits of `text`, fully lower-cased, as scalar values.
std::u32string match_key(std::string_view text);

// Insertions, deletions and substitutions of scalar values, each costing 1.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b);

} // namespace vorma::app::dictation::internal
