// Removing transcript lines: deleting one line, and folding one line into
// another (the merge the editor offers between a line and the nearest earlier
// line of the same source). Also the small shared helpers the meeting-level
// delete, merge, split and search code uses beside them.
//
//   auto merged = merge_segments(pool, earlier_id, later_id);   // the absorbing line
//   auto meeting = delete_segment(pool, id);                    // its meeting, if it existed
//
// The database work holds the writer and blocks: run it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/transcript/segments.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::transcript {

// Looks the line up, then deletes it (each in its own hold of the writer).
// Gives the meeting the line belonged to, or nothing when no line had the id
// (not an error). The meeting row stays even when its last line goes.
// Failures: the lookup's text, "Failed to delete segment {id}: {}".
Result<std::optional<std::string>> delete_segment(database::DbPool& pool,
                                                  std::string_view segment_id);

// The text of a merged line: the non-empty one alone, else both joined by one
// space; nothing is trimmed.
std::string join_segment_texts(std::string_view absorbing, std::string_view deleted);

// The word timings of a merged line: both lists one after the other, unshifted,
// as compact JSON; none when either side has none or cannot be read.
std::optional<std::string> join_segment_word_timings(const std::optional<std::string>& absorbing,
                                                     const std::optional<std::string>& deleted);

// One transaction on the writer: the absorbing line takes the joined text and
// word timings and the deleted line's end time (its start stays), loses its
// voice-match columns, and the deleted line goes. Returns the absorbing line
// as it now stands (its speaker colour as read). Refused before any write: a
// line into itself ("Cannot merge a line into itself"), lines of different
// meetings or sources ("Only lines of the same meeting and source can be
// merged"). Failures: "Failed to begin merge_segments transaction: {}",
// "Failed to prepare merge_segments: {}", "Failed to fetch absorbing segment
// {id}: {}", "Failed to fetch deleted segment {id}: {}", "Failed to update
// absorbing segment during merge: {}", "Failed to delete merged segment {id}:
// {}", "Failed to commit merge_segments transaction: {}"; each leaves the
// library as it was.
Result<Segment> merge_segments(database::DbPool& pool, std::string_view absorbing_id,
                               std::string_view deleted_id);

// The same text when it holds a character other than Unicode white space,
// unchanged (not trimmed); else nothing.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);

// A LIKE pattern (escape character '\') matching any text that contains `text`
// literally: backslashes doubled, then '%' and '_' escaped, inside '%...%'.
std::string like_contains_pattern(std::string_view text);

// What the meeting merge reads of a meeting before it moves lines.
struct MeetingMergeHeader {
  double started_at = 0;
  std::optional<double> ended_at;
  std::string state;
  std::string content_kind;
  bool keep_audio = false; // any non-zero integer
  std::optional<std::string> human_notes;

  bool operator==(const MeetingMergeHeader&) const = default;
};

inline constexpr std::string_view kMeetingMergeHeaderSql =
    "SELECT startedAt, endedAt, state, contentKind, keepAudio, humanNotes FROM meeting WHERE id "
    "= ?1";

// Binds the meeting id to `stmt` (a statement of `kMeetingMergeHeaderSql`) and
// maps the first row. No row: "Query returned no rows"; otherwise the
// database's or the first failing column's error.
Result<MeetingMergeHeader> fetch_meeting_merge_header(database::Statement& stmt,
                                                      std::string_view meeting_id);

} // namespace vorma::app::transcript
