// Edits of one transcript line in place: its text and word timings, its two
// flags (important, redacted), and the split of one line into two at the caret,
// which divides the text, the time span and the word timings between them.
//
//   VORMA_ASSIGN_OR_RETURN(auto second, split_segment(pool, id, new_id, "one two ", "three", 8));
//
// Each call holds the writer for its own statement or transaction and blocks:
// run it on the blocking pool. Only the `segment` table is written; the
// schema's triggers re-index the lines and mark the meeting's insights stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/transcript/segments.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
class Connection;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::transcript {

// Stores `text` exactly as given and the word-timing text unchanged (none
// writes NULL); the caller keeps the timings aligned with the text. An id that
// no line has changes nothing and is no error. Failure: "Failed to update
// segment text {id}: {}".
Status update_segment_text(database::DbPool& pool, std::string_view segment_id,
                           std::string_view text, const std::optional<std::string>& word_timings);

// Stores both flags (as 1 or 0). An unknown id is no error. Failure: "Failed to
// update segment annotations {id}: {}".
Status update_segment_annotations(database::DbPool& pool, std::string_view segment_id,
                                  bool important, bool redacted);

// The length of a UTF-8 text in UTF-16 code units, the unit the editor's caret
// positions count in.
std::uint64_t utf16_length(std::string_view text);

// How a line's word timings divide at a caret position.
struct WordTimingSplit {
  std::optional<std::string> first;  // compact JSON list, or none for NULL
  std::optional<std::string> second; // likewise
  double split_time = 0;             // where the first line ends and the second starts
};

// Words are laid out one space apart from position 0 (lengths in UTF-16 code
// units); a word starting below `split_offset` stays with the first line. A
// line of one word split inside it is cut there: the pieces share the word's
// span in proportion to their characters. The split time always lies inside
// the line's span [start_time, end_time], whatever times the words hold.
// Timings that are absent, unreadable or empty give NULL on both sides and the
// middle of the line as the split time.
WordTimingSplit split_word_timings(const std::optional<std::string>& word_timings,
                                   double start_time, double end_time, std::uint64_t split_offset);

// One transaction on the writer: the line `segment_id` keeps `text_before` and
// ends at the split time; a new line `new_id` with `text_after` runs from the
// split time to the old end, with the same meeting, source, speaker
// attribution, flags, language, creation time and `copied` mark (a line
// received from another device stays marked on both halves, so that it never
// seeds voice references). Both lines lose their voice-match columns. Returns
// the new line as inserted (no speaker colour, no match values). Failures:
// "Failed to begin split transaction: {}", "Failed to prepare split_segment:
// {}", "Failed to fetch original segment {id}: {}", "Failed to update original
// segment during split: {}", "Failed to insert split segment {new id}: {}",
// "Failed to commit split transaction: {}"; every one leaves the library as it was.
Result<Segment> split_segment(database::DbPool& pool, std::string_view segment_id,
                              std::string_view new_id, std::string_view text_before,
                              std::string_view text_after, std::uint64_t split_offset);

// ---- shared by the split and the merge of lines ----

// "SELECT <segment columns> FROM <segment with speaker> WHERE seg.id = ?1".
std::string segment_row_read_sql();

// Runs the prepared row read for one id on the statement's connection (so it
// sees the open transaction's changes). No row: "Query returned no rows".
Result<Segment> read_segment_row(database::Statement& stmt, std::string_view segment_id);

// Rewrites a kept line's text, end time and word timings and clears what the
// voice matcher stored for it; the speaker attribution stays. The database's
// error unwrapped.
Status clear_voice_match_and_rewrite(database::Connection& conn, std::string_view text,
                                     double end_time,
                                     const std::optional<std::string>& word_timings,
                                     std::string_view segment_id);

} // namespace vorma::app::transcript
