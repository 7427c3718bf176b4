/*
 * Moves word times from an old word list to an edited text. relabel_word_timings splits the text,
 * has align_relabel pair the old and new words, then walks the pairs from front to back, timing
 * the gap before each pair and then the paired word itself. The alignment takes off the common
 * prefix and suffix first, so the quadratic table of lcs_anchors covers just the middle. The walk
 * needs both indices of the anchors to rise strictly, since it subtracts the previous position
 * from each one.
 */
#include "vorma-vocab/relabel.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vorma::vocab {

namespace {

// Longest common subsequence anchors of two word ranges, relative to their starts.
// L(x, y) is kept for the suffixes from x and y on, so the walk from the front can
// decide each step by looking one cell ahead.
std::vector<RelabelAnchor> lcs_anchors(const std::vector<std::string>& a, std::size_t a0,
                                       std::size_t m, const std::vector<std::string>& b,
                                       std::size_t b0, std::size_t n) {
  const std::size_t cols = n + 1;
  // The extra row and column stay zero and stand for an empty suffix, so the reads at x + 1 and y
  // + 1 need no bounds check.
  std::vector<std::uint32_t> table((m + 1) * cols, 0);
  auto at = [&](std::size_t x, std::size_t y) -> std::uint32_t& { return table[x * cols + y]; };
  // Runs from the back because each cell reads the ones after it in both directions.
  for (std::size_t x = m; x-- > 0;) {
    for (std::size_t y = n; y-- > 0;) {
      at(x, y) =
          a[a0 + x] == b[b0 + y] ? at(x + 1, y + 1) + 1 : std::max(at(x + 1, y), at(x, y + 1));
    }
  }
  std::vector<RelabelAnchor> anchors;
  std::size_t x = 0;
  std::size_t y = 0;
  while (x < m && y < n) {
    if (a[a0 + x] == b[b0 + y]) {
      anchors.emplace_back(x, y);
      ++x;
      ++y;
    } else if (at(x, y + 1) < at(x + 1, y)) {
      ++x;
    } else {
      ++y;
    }
  }
  return anchors;
}

} // namespace

std::vector<RelabelAnchor> align_relabel(const std::vector<std::string>& old_words,
                                         const std::vector<std::string>& new_words) {
  const std::size_t old_count = old_words.size();
  const std::size_t new_count = new_words.size();
  const std::size_t shorter = std::min(old_count, new_count);

  std::size_t prefix = 0;
  while (prefix < shorter && old_words[prefix] == new_words[prefix])
    ++prefix;
  std::size_t suffix = 0;
  // Only words the prefix left over may count. For "a a" against "a a a" the prefix takes 2,
  // nothing remains on the old side, and the third "a" becomes an insertion. This also keeps the
  // middle lengths below from wrapping under zero.
  while (suffix < old_count - prefix && suffix < new_count - prefix &&
         old_words[old_count - 1 - suffix] == new_words[new_count - 1 - suffix]) {
    ++suffix;
  }

  std::vector<RelabelAnchor> anchors;
  for (std::size_t i = 0; i < prefix; ++i)
    anchors.emplace_back(i, i);

  const std::size_t old_middle = old_count - prefix - suffix;
  const std::size_t new_middle = new_count - prefix - suffix;
  if (old_count == new_count) {
    for (std::size_t i = prefix; i < prefix + old_middle; ++i) {
      if (old_words[i] == new_words[i]) anchors.emplace_back(i, i);
    }
  } else if (old_middle > 0 && new_middle > 0) {
    for (auto [x, y] : lcs_anchors(old_words, prefix, old_middle, new_words, prefix, new_middle)) {
      anchors.emplace_back(x + prefix, y + prefix);
    }
  }

  // Ascending order keeps the list strictly rising: 3 old and 5 new words with a suffix of 2 add
  // (1, 3) and (2, 4).
  for (std::size_t t = 0; t < suffix; ++t) {
    anchors.emplace_back(old_count - suffix + t, new_count - suffix + t);
  }
  return anchors;
}

std::vector<std::string> split_relabel_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next word is
      // appended.
      current.clear();
    } else {
      // Invalid bytes stay part of the word as they are.
      current.append(
          text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

std::vector<WordTimingEntry> relabel_word_timings(const std::vector<WordTimingEntry>& old_entries,
                                                  std::string_view new_text) {
  const std::vector<std::string> new_words = split_relabel_words(new_text);
  std::vector<WordTimingEntry> out;
  if (old_entries.empty() || new_words.empty()) return out;

  std::vector<std::string> old_words;
  old_words.reserve(old_entries.size());
  for (const auto& entry : old_entries)
    old_words.push_back(entry.word);

  std::vector<RelabelAnchor> anchors = align_relabel(old_words, new_words);
  // The end of both lists closes the last gap.
  anchors.emplace_back(old_words.size(), new_words.size());

  // j and k are the first old and new index not yet dealt with; the gap before an anchor is [j, a)
  // and [k, b).
  std::size_t j = 0;
  std::size_t k = 0;
  for (const auto& [a, b] : anchors) {
    const std::size_t old_gap = a - j;
    const std::size_t new_gap = b - k;
    // Equal gaps pair up word by word, so each changed word takes the time of the one at its
    // place. Two empty gaps add nothing.
    if (old_gap == new_gap) {
      for (std::size_t i = 0; i < new_gap; ++i) {
        const auto& from = old_entries[j + i];
        out.push_back({new_words[k + i], from.start_time, from.end_time});
      }
    } else if (old_gap > 0) {
      // A stretch that changed its word count is never split: every new word
      // spans the whole replaced stretch.
      const double start = old_entries[j].start_time;
      const double end = old_entries[a - 1].end_time;
      // When the new gap is empty this adds nothing, and the deleted words drop out together with
      // their times.
      for (std::size_t i = 0; i < new_gap; ++i)
        out.push_back({new_words[k + i], start, end});
    } else {
      // Pure insertion: zero length at the edge of the word before it.
      const bool have_edge = !out.empty() || a < old_entries.size();
      if (have_edge) {
        const double at = !out.empty() ? out.back().end_time : old_entries[a].start_time;
        for (std::size_t i = 0; i < new_gap; ++i)
          out.push_back({new_words[k + i], at, at});
      }
    }
    // The closing anchor lies past both lists and has no word of its own.
    if (a < old_entries.size() && b < new_words.size()) {
      out.push_back({new_words[b], old_entries[a].start_time, old_entries[a].end_time});
    }
    j = a + 1;
    k = b + 1;
  }
  return out;
}

} // namespace vorma::vocab
