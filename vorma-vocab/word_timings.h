// The stored word timings of a transcript line: the `wordTimings` column holds a
// JSON array with one {"word","startTime","endTime"} object per word (NULL when
// the line has none). This is the one reader and the one writer of that text.
//
//   auto entries = read_word_timings(R"([{"word":"hi","startTime":1.0,"endTime":1.5}])");
//   std::string json = serialize_relabel_word_timings(*entries).value();  // the same text
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::vocab {

// One entry of a segment's `wordTimings`: seconds from the start of the recording.
struct WordTimingEntry {
  std::string word;
  double start_time = 0.0; // "startTime"
  double end_time = 0.0;   // "endTime"

  bool operator==(const WordTimingEntry&) const = default;
};

// Reads a whole `wordTimings` text, all or nothing. The text must be one JSON
// array (white space around tokens allowed, nothing after it); each element is
// either an object holding "word" (string), "startTime" and "endTime" (numbers)
// exactly once each, other keys skipped, or an array of exactly those three
// values in that order. Entries are neither sorted nor checked against each other.
// The error message is for the log only.
vorma::Result<std::vector<WordTimingEntry>> read_word_timings(std::string_view json_text);

// Appends {"word":..,"startTime":..,"endTime":..} without spaces. Times are written
// in the shortest form that reads back to the same double, whole numbers with a
// ".0"; a time that is not finite is written as null. Bytes of the word that are
// not UTF-8 become U+FFFD.
void write_word_timing(const WordTimingEntry& entry, std::string& out);

// "[" entries joined by "," "]" ("[]" for none). Refuses a list that could not be
// read back: a time that is not finite, or a word that is not valid UTF-8.
vorma::Result<std::string>
serialize_relabel_word_timings(const std::vector<WordTimingEntry>& entries);

} // namespace vorma::vocab
