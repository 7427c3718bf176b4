/*
 * Reads and writes notes through the database pool and converts them to and from JSON. Writes take
 * the pool's writer and reads check out a reader, each held until the function returns. Statements
 * are prepared, bound and stepped by hand so that each failure can be given a message naming the
 * operation. The line lookup reads the segment table, not the note table.
 */
#include "app/content/notes.h"

#include <limits>
#include <type_traits>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"

namespace vorma::app::content {
namespace {

// Columns are read by position, in the order of the SELECT in list_meeting_notes; a change to one
// must be made in the other. The first column that does not convert ends the read with its error.
Result<NoteRecord> note_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, stmt.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(auto segment_id, stmt.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto text, stmt.get<std::string>(3));
  VORMA_ASSIGN_OR_RETURN(auto start_time, stmt.get<std::optional<double>>(4));
  VORMA_ASSIGN_OR_RETURN(auto created_at, stmt.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(auto updated_at, stmt.get<double>(6));
  VORMA_ASSIGN_OR_RETURN(auto author, stmt.get<std::optional<std::string>>(7));
  return NoteRecord{std::move(id),
                    std::move(meeting_id),
                    std::move(segment_id),
                    std::move(text),
                    start_time,
                    created_at,
                    updated_at,
                    std::move(author)};
}

// Runs a query that yields at most one line as id, start time and text, in that order. A query
// without rows is a success holding an empty optional, which lets find_note_line tell "no such
// line" from a database error.
Result<std::optional<NoteLine>> line_query(database::Connection& conn, std::string_view sql,
                                           std::string_view meeting_id,
                                           std::optional<double> bound_time) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  // The number of bound values must match the SQL: only a query with a ?2 may be given bound_time.
  VORMA_TRY(bound_time ? stmt.bind_all(meeting_id, *bound_time) : stmt.bind_all(meeting_id));
  VORMA_ASSIGN_OR_RETURN(auto row, stmt.step());
  if (!row) return std::optional<NoteLine>();
  VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto start, stmt.get<double>(1));
  VORMA_ASSIGN_OR_RETURN(auto text, stmt.get<std::string>(2));
  return std::optional<NoteLine>(NoteLine{std::move(id), start, std::move(text)});
}

// Reads one key as a number or a string. A missing key and an explicit null count as the same. For
// an optional key both give T{}, so `present` is what tells an absent startTime from a real 0, or
// an absent author from "".
template <class T>
Result<T> json_field(const Json& json, const char* key, bool required, bool& present) {
  present = false;
  auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    if (required) return fail("missing field `{}`", key);
    return T{};
  }
  present = true;
  // Any JSON number will do for a double, so an integer 2 reads as 2.0. A numeric string such as
  // "3" is refused, not converted.
  if constexpr (std::is_same_v<T, double>) {
    if (!it->is_number())
      return fail("invalid type for `{}`: expected a number, got {}", key, it->type_name());
    return it->get<double>();
  } else {
    if (!it->is_string())
      return fail("invalid type for `{}`: expected a string, got {}", key, it->type_name());
    return it->get<std::string>();
  }
}

} // namespace

void to_json(OrderedJson& json, const NoteRecord& note) {
  json = OrderedJson::object();
  json["id"] = note.id;
  json["meetingId"] = note.meeting_id;
  json["segmentId"] = optional_json(note.segment_id);
  json["text"] = note.text;
  json["startTime"] = optional_json(note.start_time);
  json["createdAt"] = note.created_at;
  json["updatedAt"] = note.updated_at;
  json["author"] = optional_json(note.author);
}

// Keys are read in a fixed order and the first bad one ends the read, so an object lacking both id
// and createdAt reports id.
Result<NoteRecord> note_from_json(const Json& json) {
  if (!json.is_object())
    return fail("invalid type: expected a note object, got {}", json.type_name());
  NoteRecord note;
  // Shared by the lambdas below; json_field resets it on each call, so it must be looked at before
  // the next key is read.
  bool present = false;
  auto text = [&](const char* key, std::string& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, json_field<std::string>(json, key, true, present));
    out = std::move(value);
    return {};
  };
  auto maybe_text = [&](const char* key, std::optional<std::string>& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, json_field<std::string>(json, key, false, present));
    if (present) out = std::move(value);
    return {};
  };
  auto number = [&](const char* key, double& out) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto value, json_field<double>(json, key, true, present));
    out = value;
    return {};
  };
  VORMA_TRY(text("id", note.id));
  VORMA_TRY(text("meetingId", note.meeting_id));
  VORMA_TRY(maybe_text("segmentId", note.segment_id));
  VORMA_TRY(text("text", note.text));
  {
    // Tested by presence, not by value: a note at 0 seconds keeps its time.
    VORMA_ASSIGN_OR_RETURN(auto start, json_field<double>(json, "startTime", false, present));
    if (present) note.start_time = start;
  }
  VORMA_TRY(number("createdAt", note.created_at));
  VORMA_TRY(number("updatedAt", note.updated_at));
  VORMA_TRY(maybe_text("author", note.author));
  return note;
}

Result<std::vector<NoteRecord>> list_meeting_notes(database::DbPool& pool,
                                                   std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  // `startTime IS NOT NULL` is 0 for untimed notes and 1 for timed ones, which puts the untimed
  // first. Notes timed 12, 3 and none come out as none, 3, 12; createdAt settles equal times.
  auto stmt = reader.connection().prepare_cached(
      "SELECT id, meetingId, segmentId, text, startTime, createdAt, updatedAt, author "
      "FROM note WHERE meetingId = ?1 "
      "ORDER BY startTime IS NOT NULL, startTime ASC, createdAt ASC");
  if (!stmt) return fail("Failed to prepare fetch_notes: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to fetch notes: {}", bound.error().message);
  // Unlike the other content lists, a note that cannot be read fails the
  // whole list rather than vanish from it.
  std::vector<NoteRecord> notes;
  // A step has three outcomes: an error, false once the rows are used up, or true with a row to
  // read.
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to fetch notes: {}", more.error().message);
    if (!*more) break;
    auto note = note_from_row(*stmt);
    if (!note) return fail("Failed to collect notes: {}", note.error().message);
    notes.push_back(std::move(*note));
  }
  return notes;
}

Status insert_note(database::DbPool& pool, const NoteRecord& note) {
  auto failed = [&](const Error& e) {
    return fail("Failed to insert note {}: {}", note.id, e.message);
  };
  // A failure to get the writer is returned as it stands, without the "Failed to insert" prefix
  // that the later steps add.
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto stmt = writer.connection().prepare_cached(
      "INSERT INTO note (id, meetingId, segmentId, text, startTime, createdAt, updatedAt, author) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(note.id, note.meeting_id, note.segment_id, note.text,
                                  note.start_time, note.created_at, note.updated_at, note.author);
      !bound)
    return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

Status update_note(database::DbPool& pool, std::string_view id, std::string_view text,
                   std::optional<double> start_time, std::optional<std::string> segment_id) {
  // Taken before the writer is locked, so updatedAt is when the update was asked for, not when its
  // turn came.
  const double now = now_seconds();
  auto failed = [&](const Error& e) { return fail("Failed to update note {}: {}", id, e.message); };
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  // createdAt and author are left out on purpose of the SET list's reach: an edit changes neither.
  auto stmt = writer.connection().prepare_cached(
      "UPDATE note SET text = ?2, startTime = ?3, segmentId = ?4, updatedAt = ?5 WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id, text, start_time, segment_id, now); !bound)
    return failed(bound.error());
  auto changed = stmt->run();
  if (!changed) return failed(changed.error());
  // SQLite counts a matched row as changed even when its values stay the same, so zero can only
  // mean an unknown id.
  if (*changed == 0) return fail("Note {} not found", id);
  return {};
}

Status delete_note(database::DbPool& pool, std::string_view id) {
  auto failed = [&](const Error& e) { return fail("Failed to delete note {}: {}", id, e.message); };
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  auto stmt = writer.connection().prepare_cached("DELETE FROM note WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id); !bound) return failed(bound.error());
  // The row count is ignored, which is what makes deleting an unknown id a success.
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

Result<std::optional<NoteLine>> find_note_line(database::DbPool& pool, std::string_view meeting_id,
                                               std::optional<double> time) {
  auto failed = [](const Error& e) {
    return fail("Failed to find a line for a note: {}", e.message);
  };
  // The one-second allowance lets a note made just before a line belong to it: 10.5 gives the
  // bound 11.5, so a line at 11.0 qualifies. The comparison is strict: 11.0 gives 12.0, which
  // leaves out a line at 12.0. Without a time the largest double lets the last line through.
  const double bound = time ? *time + 1.0 : std::numeric_limits<double>::max();
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  database::Connection& conn = reader.connection();
  auto before = line_query(conn,
                           "SELECT id, startTime, text FROM segment "
                           "WHERE meetingId = ?1 AND startTime < ?2 "
                           "ORDER BY startTime DESC LIMIT 1",
                           meeting_id, bound);
  if (!before) return failed(before.error());
  if (*before) return before;
  // Reached when no line starts below the bound, as with time -5.0, bound -4.0 and a first line at
  // 0.0. A meeting without lines finds nothing here either, and the empty optional is returned.
  auto first = line_query(conn,
                          "SELECT id, startTime, text FROM segment WHERE meetingId = ?1 "
                          "ORDER BY startTime ASC LIMIT 1",
                          meeting_id, std::nullopt);
  if (!first) return failed(first.error());
  return first;
}

} // namespace vorma::app::content
