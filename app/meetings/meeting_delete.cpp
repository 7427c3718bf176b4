/*
 * Deletes a meeting inside one writer transaction and writes what has to survive it. The order of
 * steps matters: the calendar identity, the insight rollup and the external reference are taken
 * while the row and its segments are still there. Then the row goes, then the sync keys, and the
 * calendar tombstone is written last from the copy in memory. A step that reports a failure
 * returns before the commit; the identity lookup and the rollup do not stop the deletion.
 */
#include "app/meetings/meeting_delete.h"

#include <optional>
#include <string>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_sync_keys.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

// Filled completely or not used at all: the tombstone is written from all four parts.
struct CalendarIdentity {
  std::string source, connection_id, calendar_id, event_id;
};

// The calendar event behind a scheduled calendar meeting. Any failure reads
// as no identity: the deletion must not depend on it.
std::optional<CalendarIdentity> calendar_identity(database::Connection& conn,
                                                  std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT calendarSource, calendarConnectionId, calendarId, calendarEventId FROM meeting "
      "WHERE id = ?1 AND state = 'scheduled' AND source = 'calendar'");
  if (!stmt || !stmt->bind_all(meeting_id)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  CalendarIdentity identity;
  // Same order as the select list, because the loop index picks both the column and the field.
  std::string* fields[] = {&identity.source, &identity.connection_id, &identity.calendar_id,
                           &identity.event_id};
  for (int i = 0; i < 4; ++i) {
    auto value = stmt->get<std::optional<std::string>>(i);
    // One NULL part drops the whole identity, so an event without a calendar id leaves no
    // tombstone.
    if (!value || !*value) return std::nullopt;
    *fields[i] = std::move(**value);
  }
  return identity;
}

} // namespace

Status insert_calendar_event_tombstone(database::Connection& conn, std::string_view calendar_source,
                                       std::string_view calendar_connection_id,
                                       std::string_view calendar_id,
                                       std::string_view calendar_event_id, double deleted_at) {
  auto inserted = database::run_statement(
      conn,
      "INSERT OR IGNORE INTO calendar_event_tombstone (calendarSource, "
      "calendarConnectionId, calendarId, calendarEventId, deletedAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      calendar_source, calendar_connection_id, calendar_id, calendar_event_id, deleted_at);
  if (!inserted)
    return fail("Failed to insert calendar event tombstone: {}", inserted.error().message);
  return {};
}

Status clear_meeting_sync_markers(database::Connection& conn, std::string_view meeting_id) {
  // For meeting m1 the key is 'phone_ended_here:m1'.
  const std::string key = std::string(kPhoneEndedHerePrefix) + std::string(meeting_id);
  if (auto cleared = database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1", key);
      !cleared)
    return fail("Failed to forget {} ended here: {}", meeting_id, cleared.error().message);
  return clear_import_recorded(conn, meeting_id);
}

Status delete_meeting(database::DbPool& pool, std::string_view meeting_id,
                      const insights::ConferencingLabel& label) {
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to begin delete_meeting transaction: {}", writer.error().message);
  // Declared after the writer, so it is destroyed first, while the writer is still held.
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin delete_meeting transaction: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  const std::optional<CalendarIdentity> identity = calendar_identity(conn, meeting_id);

  // Needs the segments, which the schema's cascade removes along with the row. No result is
  // checked, so a rollup that fails does not undo the deletion.
  insights::freeze_insight_rollup(conn, meeting_id, label);

  // The SELECT finds nothing for a missing meeting or a NULL reference, and then no tombstone is
  // inserted. After the row delete it would find nothing for any meeting.
  if (auto tombstoned = database::run_statement(
          conn,
          "INSERT OR IGNORE INTO external_meeting_tombstone (externalRef, deletedAt) "
          "SELECT externalRef, ?2 FROM meeting WHERE id = ?1 AND externalRef IS NOT NULL",
          meeting_id, now_seconds());
      !tombstoned)
    return fail("Failed to tombstone scheduled meeting: {}", tombstoned.error().message);

  if (auto deleted = database::run_statement(conn, "DELETE FROM meeting WHERE id = ?1", meeting_id);
      !deleted)
    return fail("Failed to delete meeting {}: {}", meeting_id, deleted.error().message);

  if (auto cleared = clear_meeting_sync_markers(conn, meeting_id); !cleared) return cleared;

  if (identity)
    if (auto kept = insert_calendar_event_tombstone(conn, identity->source, identity->connection_id,
                                                    identity->calendar_id, identity->event_id,
                                                    now_seconds());
        !kept)
      return kept;

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit delete_meeting transaction: {}", committed.error().message);
  return {};
}

} // namespace vorma::app::meetings
