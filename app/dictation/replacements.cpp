/*
 * Applies replacement rules by sliding a window of as many words as the rule has over the text and
 * comparing normalised keys. Rules run in order, each on the output of the one before, so an early
 * rule can feed a later one.
 */
#include "app/dictation/replacements.h"

#include <algorithm>

#include "app/dictation/internal/word_match.h"
#include "app/text/unicode.h"

namespace vorma::app::dictation {

namespace {

using internal::edit_distance;
using internal::match_key;
using internal::word_spans;

// How alike two keys must be: one edit allowed from 6 scalar values, two from 12.
constexpr double kThreshold = 0.82;

// "zetaflaw" against "zetaflow" is 1 - 1/8 = 0.875 and passes; "tea" against "teh" is 1 - 1/3 =
// 0.67 and fails. Two empty keys never match, which also avoids dividing by zero.
bool close_enough(std::u32string_view key, std::u32string_view pattern) {
  const std::size_t longest = std::max(key.size(), pattern.size());
  if (longest == 0) return false;
  const double distance = static_cast<double>(edit_distance(key, pattern));
  return 1.0 - distance / static_cast<double>(longest) >= kThreshold;
}

std::string apply_rule(const std::string& text, const settings::TextReplacement& rule) {
  if (text::unicode_trim(rule.from).empty()) return text;
  const auto pattern_words = word_spans(rule.from);
  const std::size_t h = pattern_words.size();
  const std::u32string pattern = match_key(rule.from);
  if (h == 0 || pattern.empty()) return text;

  const auto words = word_spans(text);
  const std::size_t n = words.size();
  if (n < h) return text;

  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + h <= n;) {
    const std::size_t start = words[i].start;
    const std::size_t end = words[i + h - 1].end;
    if (close_enough(match_key(std::string_view(text).substr(start, end - start)), pattern)) {
      // Copies what lies between two matches unchanged, so punctuation outside the matched words
      // survives: "end of teh." keeps its full stop.
      out.append(text, copied, start - copied);
      out += rule.to;
      copied = end;
      i += h; // matches never overlap
    } else {
      ++i;
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

} // namespace

std::string apply_replacements(std::string_view text,
                               std::span<const settings::TextReplacement> rules) {
  std::string current(text);
  for (const auto& rule : rules)
    current = apply_rule(current, rule);
  return current;
}

} // namespace vorma::app::dictation
