/*
 * Stores a segment's corrected text together with word timings realigned to it.
 * `relabel_segment_text` first gets the new timings from `relabel_word_timings_json`, then writes
 * both columns in one update on the caller's connection.
 */
#include "app/transcript/transcript_relabel.h"

#include "app/database/connection.h"
#include "vorma-vocab/relabel.h"

namespace vorma::app::transcript {

std::optional<std::string> relabel_word_timings_json(std::string_view new_text,
                                                     const std::optional<std::string>& old_json) {
  if (!old_json) return std::nullopt;
  auto old_entries = vocab::read_word_timings(*old_json);
  // Timings we cannot read are not ours to drop: they go back untouched.
  if (!old_entries) return old_json;
  auto serialised =
      vocab::serialize_relabel_word_timings(vocab::relabel_word_timings(*old_entries, new_text));
  // If the new list cannot be written as JSON, the old timings are kept, just as for unreadable
  // ones.
  if (!serialised) return old_json;
  return std::move(*serialised);
}

vorma::Result<RelabeledSegment> relabel_segment_text(database::Connection& conn,
                                                     std::string_view segment_id,
                                                     std::string_view new_text,
                                                     const std::optional<std::string>& old_json) {
  // Built before the update and used for its bound values, so the caller gets back what was
  // written.
  RelabeledSegment out{std::string(segment_id), std::string(new_text),
                       relabel_word_timings_json(new_text, old_json)};
  auto failed = [&](const Error& e) {
    return vorma::fail("Failed to update segment {}: {}", segment_id, e.message);
  };
  // Text and timings change in the same statement, so a failure cannot leave one without the
  // other.
  auto stmt = conn.prepare_cached("UPDATE segment SET text = ?1, wordTimings = ?2 WHERE id = ?3");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(out.text, out.word_timings, out.segment_id); !bound) {
    return failed(bound.error());
  }
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return out;
}

} // namespace vorma::app::transcript
