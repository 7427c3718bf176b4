// Relabelling a transcript after its words changed (a user's correction or a
// vocabulary rescoring): the words that survive keep their exact times, changed
// stretches inherit the span of the words they replace, inserted words get a
// zero-length time at the edge of the word before them.
//
//   auto anchors = align_relabel(old_words, new_words);           // (old, new) pairs
//   auto timed = relabel_word_timings(old_entries, "the Kubectl"); // new entries
//   auto json = serialize_relabel_word_timings(timed);             // the column text
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-vocab/word_timings.h"

namespace vorma::vocab {

// (old index, new index) of two byte-equal words matched by the alignment.
using RelabelAnchor = std::pair<std::size_t, std::size_t>;

// Common prefix, common suffix and a longest common subsequence of the middle
// (position-wise equality when both lists have the same length). Both indices of
// the returned anchors increase strictly. Words compare byte for byte.
std::vector<RelabelAnchor> align_relabel(const std::vector<std::string>& old_words,
                                         const std::vector<std::string>& new_words);

// The text split at Unicode white space, empty pieces dropped.
std::vector<std::string> split_relabel_words(std::string_view text);

// The timings of `new_text` carried over from `old_entries` along the alignment.
// An empty old list or a text without words gives an empty list.
std::vector<WordTimingEntry> relabel_word_timings(const std::vector<WordTimingEntry>& old_entries,
                                                  std::string_view new_text);

} // namespace vorma::vocab
