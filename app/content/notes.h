// Transcript notes: short texts attached to a meeting, as a rule to one line
// of its transcript and a time in the recording, written by the user or by an
// outside AI client (its `author`). The writer of a note supplies its id and
// times; the store keeps them as given. Not the meeting's free Markdown notes.
//
//   insert_note(pool, NoteRecord{.id = new_uuid_v4(), .meeting_id = m, .text = "Check this", ...});
//   auto line = find_note_line(pool, m, 42.0);   // the line a note at 42 s belongs to
//
// Every operation blocks: run it on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::content {

// A `note` row.
struct NoteRecord {
  std::string id;
  std::string meeting_id;
  std::optional<std::string> segment_id;
  std::string text;
  std::optional<double> start_time; // seconds from the recording's start
  double created_at = 0;
  double updated_at = 0;
  std::optional<std::string> author; // null for the user's own notes

  bool operator==(const NoteRecord&) const = default;
};

// All eight keys "id", "meetingId", "segmentId", "text", "startTime",
// "createdAt", "updatedAt", "author"; absent values null.
void to_json(OrderedJson& json, const NoteRecord& note);

// Reads a note object: "id", "meetingId", "text" (strings), "createdAt",
// "updatedAt" (numbers) are required; "segmentId", "author" (strings) and
// "startTime" (number) may be absent or null; other keys are ignored. Errors
// name the key: "missing field `createdAt`", "invalid type for `text`:
// expected a string, got number".
Result<NoteRecord> note_from_json(const Json& json);

// A transcript line as the line rule answers it.
struct NoteLine {
  std::string id;
  double start_time = 0;
  std::string text;

  bool operator==(const NoteLine&) const = default;
};

// The meeting's notes (a reader): untimed first, then by start time, then by
// creation time. One unreadable row fails the whole list. Errors: "Failed to
// prepare fetch_notes: {}", "Failed to fetch notes: {}", "Failed to collect
// notes: {}".
Result<std::vector<NoteRecord>> list_meeting_notes(database::DbPool& pool,
                                                   std::string_view meeting_id);

// Stores the note as given. Error: "Failed to insert note {id}: {}" (a
// duplicate id, an unknown meeting or line).
Status insert_note(database::DbPool& pool, const NoteRecord& note);

// Sets the text, start time and line (absent ones to null) and updatedAt to
// now. Errors: "Note {id} not found", "Failed to update note {id}: {}".
Status update_note(database::DbPool& pool, std::string_view id, std::string_view text,
                   std::optional<double> start_time, std::optional<std::string> segment_id);

// Deletes the note; an unknown id changes nothing. Error: "Failed to delete
// note {id}: {}".
Status delete_note(database::DbPool& pool, std::string_view id);

// The line a note at `time` belongs to (a reader): the last line starting
// before time + 1 s, else the meeting's first line; with no time the last
// line; nothing for a meeting without lines. Error: "Failed to find a line
// for a note: {}".
Result<std::optional<NoteLine>> find_note_line(database::DbPool& pool, std::string_view meeting_id,
                                               std::optional<double> time);

} // namespace vorma::app::content
