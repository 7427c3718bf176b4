/*
 * Works out which seconds of a meeting carry one line's voice, and reads a stored reference clip
 * back as raw bytes. The window is plain arithmetic on the segment and touches no database. The
 * read goes through a pooled reader and turns each failing step into one error that names the
 * speaker and slot.
 */
#include "app/speaker/voice_ref_audio.h"

#include <algorithm>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/segments.h"

namespace vorma::app::speaker {

namespace {
constexpr double kMaxLineWindowSeconds = 10.0;
}

ClipWindow voice_ref_clip_window(const transcript::Segment& segment) {
  if (segment.embedding_window_start_sec && segment.embedding_window_len_sec) {
    // The stored start is an offset from the line's start, not a meeting time. A line of 5 to 12.1
    // s with window 0 and 8 starts at 5 and keeps 7.1 s; with offset 9 on a line ending at 12, the
    // start is 14 and the remaining -2 s clamps to 0.
    const double start =
        segment.start_time +
        static_cast<double>(std::max<std::int64_t>(*segment.embedding_window_start_sec, 0));
    const double length =
        static_cast<double>(std::max<std::int64_t>(*segment.embedding_window_len_sec, 0));
    // The stored window is in whole seconds of the utterance's audio, which
    // runs on past the words (the speech gate's hangover): a clip cut to its
    // full length would carry the next speaker's voice.
    return {start, std::clamp(segment.end_time - start, 0.0, length)};
  }
  return {segment.start_time,
          std::clamp(segment.end_time - segment.start_time, 0.0, kMaxLineWindowSeconds)};
}

Result<std::optional<std::vector<std::uint8_t>>>
fetch_voice_reference_audio(database::DbPool& pool, std::string_view speaker_id,
                            std::int32_t slot) {
  auto failed = [&](const Error& error) {
    return fail("Failed to fetch voice reference audio ({}, slot {}): {}", speaker_id, slot,
                error.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached(
      "SELECT audioClip FROM voice_reference WHERE speakerId = ?1 AND slot = ?2");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(speaker_id, std::int64_t{slot}); !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<std::vector<std::uint8_t>>();
  // A row whose clip is NULL answers like an absent row, so a caller cannot tell the two apart.
  if (stmt->column_type(0) == database::ColumnType::Null)
    return std::optional<std::vector<std::uint8_t>>();
  auto clip = stmt->get<std::vector<std::uint8_t>>(0);
  if (!clip) return failed(clip.error());
  return std::optional<std::vector<std::uint8_t>>(std::move(*clip));
}

} // namespace vorma::app::speaker
