// Text tools of the vocabulary term scan: the normal form in which transcript
// words, terms and aliases are compared, a 0..1 similarity of two texts, and the
// stop words that are never replaced on their own.
//
//   if (normalize_vocab_text(word) == normalize_vocab_text(term.text)) ...
//   float s = text_similarity("zanzibar", "zansibar");  // 0.875
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vorma::inference::vocab {

// Lower-case letters and digits, apostrophes and hyphens, words separated by single
// spaces, nothing at either end. Other characters are dropped without splitting a
// word ("o.k." becomes "ok"). The empty text means there is nothing to compare.
std::string normalize_vocab_text(std::string_view text);

// 1 - Levenshtein distance / longer length, over the lower-cased texts counted in
// scalar values; 1.0 for two empty texts.
float text_similarity(std::string_view a, std::string_view b);

inline constexpr std::size_t kStopWordCount = 122;

// The fixed stop-word list, in its order.
const std::array<std::string_view, kStopWordCount>& stop_words();

// Exact membership of one normal-form word.
bool is_stop_word(std::string_view normalized_word);

} // namespace vorma::inference::vocab
