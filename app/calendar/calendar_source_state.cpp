/*
 * Keeps the stored state of a connection's calendars: which are present and selected, and how far
 * each has synced. Each public function takes the pool's writer itself, for reads too, and gives
 * it up on return. A row with missingSince set is retired: listing and selecting pass over it,
 * while the cursor read does not look at that column. Changing a selection runs in one transaction
 * with the pruning it causes; recording a sync is a series of separate statements.
 */
#include "app/calendar/calendar_source_state.h"

#include <fmt/format.h>

#include "app/calendar/calendar_connections.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/stale_scheduled.h"

namespace vorma::app::calendar {
using database::collect_first_texts;
using database::commit_transaction;
using database::Connection;
using database::DbPool;
using database::run_statement;
using database::Statement;
using database::worded;

namespace {

// Columns are read by position, so this order must match the SELECT in list_connection_calendars.
// A NULL label stays an empty optional.
Result<CalendarSource> calendar_source_from_row(const Statement& row) {
  CalendarSource source;
  VORMA_ASSIGN_OR_RETURN(source.calendar_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(source.calendar_label, row.get<std::optional<std::string>>(1));
  VORMA_ASSIGN_OR_RETURN(source.selected, row.get<bool>(2));
  VORMA_ASSIGN_OR_RETURN(source.is_primary, row.get<bool>(3));
  return source;
}

// Runs `sql` with `values` on the writer, taken for this one statement.
template <class... Args>
Result<std::int64_t> run_on_writer(DbPool& pool, std::string_view phrase, std::string_view sql,
                                   const Args&... values) {
  // Each call takes the writer anew, so two calls in a row are not atomic together.
  VORMA_ASSIGN_OR_RETURN(auto writer, worded(phrase, pool.lock_writer()));
  return worded(phrase, run_statement(writer.connection(), sql, values...));
}

} // namespace

Result<std::vector<CalendarSource>> list_connection_calendars(DbPool& pool,
                                                              std::string_view connection_id) {
  constexpr std::string_view kPrepare = "Failed to prepare list_connection_calendars";
  constexpr std::string_view kQuery = "Failed to query connection calendars";
  VORMA_ASSIGN_OR_RETURN(auto writer, worded(kPrepare, pool.lock_writer()));
  // Primary calendars come first, then the rest by name without regard to ASCII case, with the id
  // standing in for a NULL label. A primary "Zoo" thus precedes "alpha" and "Beta".
  VORMA_ASSIGN_OR_RETURN(
      auto stmt, worded(kPrepare, writer.connection().prepare_cached(
                                      "SELECT calendarId, calendarLabel, selected, isPrimary "
                                      "FROM calendar_source_state "
                                      "WHERE connectionId = ?1 AND missingSince IS NULL "
                                      "ORDER BY isPrimary DESC, "
                                      "LOWER(COALESCE(calendarLabel, calendarId)) ASC")));
  VORMA_TRY(worded(kQuery, stmt.bind_all(connection_id)));

  std::vector<CalendarSource> calendars;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(bool more, worded(kQuery, stmt.step()));
    if (!more) return calendars;
    VORMA_ASSIGN_OR_RETURN(auto calendar,
                           worded("Failed to read calendar row", calendar_source_from_row(stmt)));
    calendars.push_back(std::move(calendar));
  }
}

Result<std::optional<std::string>> read_sync_cursor(DbPool& pool, std::string_view connection_id,
                                                    std::string_view calendar_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to read sync cursor for connection {}: {}", connection_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // A missing row and a NULL cursor both read as no cursor.
  auto cursor = query_value<std::optional<std::string>>(
      writer->connection(),
      "SELECT syncCursor FROM calendar_source_state WHERE connectionId = ?1 AND calendarId = ?2",
      connection_id, calendar_id);
  if (!cursor) return failed(cursor.error());
  if (!*cursor) return std::optional<std::string>();
  // The outer optional tells whether a row was found and the inner one whether its cursor is
  // non-NULL. Both stars are needed to reach the inner one, which is returned as it is.
  return std::move(**cursor);
}

// The steps share no transaction: when a later one fails, the connection's new lastSyncedAt
// already stands. An unknown connection id is no error in the first update, since its row count is
// not looked at.
Status record_calendar_source_sync(DbPool& pool, std::string_view connection_id,
                                   std::string_view calendar_id,
                                   const std::optional<std::string>& cursor, double synced_at,
                                   bool mark_connected) {
  VORMA_TRY(run_on_writer(pool, "Failed to mark calendar connection synced",
                          "UPDATE calendar_connection SET lastSyncedAt = ?2, updatedAt = ?2 "
                          "WHERE id = ?1",
                          connection_id, synced_at));
  if (mark_connected) VORMA_TRY(update_connection_status_row(pool, connection_id, "connected"));

  // Without a cursor there is nothing to keep for a calendar that has no
  // present row: none is created, and a retired one is left as it is.
  if (!cursor) {
    // This writer lives only inside the block. Held any longer, it would still be taken when
    // run_on_writer below asks for it again.
    constexpr std::string_view kCheck = "Failed to check calendar_source_state existence";
    VORMA_ASSIGN_OR_RETURN(auto writer, worded(kCheck, pool.lock_writer()));
    VORMA_ASSIGN_OR_RETURN(
        auto count,
        worded(kCheck, query_value<std::int64_t>(writer.connection(),
                                                 "SELECT COUNT(*) FROM calendar_source_state "
                                                 "WHERE connectionId = ?1 AND calendarId = ?2 "
                                                 "AND missingSince IS NULL",
                                                 connection_id, calendar_id)));
    if (count.value_or(0) == 0) return {};
  }

  // A calendar without a row gets one with a NULL label and selected = 1. An existing row keeps
  // its label, `selected` and missingSince, because the conflict branch sets only the sync
  // columns. A null cursor that gets this far overwrites the stored one, so the next read finds
  // none.
  VORMA_TRY(run_on_writer(pool, "Failed to record calendar source sync",
                          "INSERT INTO calendar_source_state (connectionId, calendarId, "
                          "calendarLabel, selected, syncCursor, lastFullSyncAt, lastError) "
                          "VALUES (?1, ?2, NULL, 1, ?3, ?4, NULL) "
                          "ON CONFLICT(connectionId, calendarId) DO UPDATE SET "
                          "syncCursor = excluded.syncCursor, "
                          "lastFullSyncAt = excluded.lastFullSyncAt, lastError = NULL",
                          connection_id, calendar_id, cursor, synced_at));
  return {};
}

Result<std::vector<std::string>> set_calendar_selected(DbPool& pool, std::string_view connection_id,
                                                       std::string_view calendar_id,
                                                       bool selected) {
  constexpr std::string_view kBegin = "Failed to begin set_calendar_selected tx";
  VORMA_ASSIGN_OR_RETURN(auto writer, worded(kBegin, pool.lock_writer()));
  Connection& conn = writer.connection();
  // Declared after the writer, so on every early return the transaction ends before the writer is
  // given up.
  VORMA_ASSIGN_OR_RETURN(auto tx, worded(kBegin, conn.begin()));

  // The row count doubles as the existence check: 0 means that the calendar is unknown or retired,
  // and the function then fails before any meeting is touched.
  VORMA_ASSIGN_OR_RETURN(auto matched,
                         worded("Failed to update calendar selected",
                                run_statement(conn,
                                              "UPDATE calendar_source_state SET selected = ?3 "
                                              "WHERE connectionId = ?1 AND calendarId = ?2 "
                                              "AND missingSince IS NULL",
                                              connection_id, calendar_id, selected)));
  // The same value again still counts as a match: SQLite counts every row the
  // WHERE clause selects.
  if (matched == 0)
    return fail("No calendar_source_state row for that calendar on connection {}", connection_id);

  // Stays empty when a calendar is switched on, since only switching off removes meetings.
  std::vector<std::string> pruned;
  if (!selected) {
    constexpr std::string_view kPrune = "Failed to prune deselected calendar's scheduled meetings";
    const std::string sql =
        fmt::format("DELETE FROM meeting WHERE source = 'calendar' AND state = 'scheduled' "
                    "AND calendarConnectionId = ?1 AND calendarId = ?2 AND NOT {} RETURNING id",
                    meetings::kAnnotatedMeetingCondition);
    // The SQL text is the same on every call, as the inserted condition is a constant, so the
    // prepared statement can be reused from the cache.
    VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kPrune, conn.prepare_cached(sql)));
    VORMA_TRY(worded(kPrune, stmt.bind_all(connection_id, calendar_id)));
    VORMA_ASSIGN_OR_RETURN(pruned, worded(kPrune, collect_first_texts(stmt)));
  }

  VORMA_TRY(worded("Failed to commit set_calendar_selected", commit_transaction(tx)));
  // The ids are handed out only after the commit, so a caller never hears of a meeting whose
  // deletion did not last.
  return pruned;
}

} // namespace vorma::app::calendar
