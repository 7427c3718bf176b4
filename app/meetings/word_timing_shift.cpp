/*
 * Parses a stored word-timing list, moves every entry by `delta` seconds and writes it back as
 * text, reporting a failed read and a failed write as different kinds.
 */
#include "app/meetings/word_timing_shift.h"

#include <vector>

#include "app/engine/persistence/segment_dispatch.h"
#include "vorma-vocab/word_timings.h"

namespace vorma::app::meetings {

std::expected<std::string, WordTimingShiftError> shift_word_timings(std::string_view stored,
                                                                    double delta) {
  auto entries = vocab::read_word_timings(stored);
  if (!entries)
    return std::unexpected(
        WordTimingShiftError{WordTimingShiftError::Kind::Unreadable, entries.error().message});
  std::vector<vorma::engine::WordTiming> shifted;
  shifted.reserve(entries->size());
  // With a delta of -10, a word from 12.5 to 13 moves to 2.5 to 3. Nothing is clamped, so a larger
  // cut gives negative times.
  for (const auto& entry : *entries)
    shifted.push_back({entry.word, entry.start_time + delta, entry.end_time + delta});
  std::string text;
  if (auto written = engine::serialize_word_timings(text, shifted); !written)
    return std::unexpected(
        WordTimingShiftError{WordTimingShiftError::Kind::Unwritable, written.error().message});
  return text;
}

} // namespace vorma::app::meetings
