/*
 * Keeps the calendar_connection table: lists, looks up, inserts, updates and deletes the accounts
 * linked as calendars. Each operation takes the pool's writer for its whole length, reads
 * included, and puts its own description on any database error. Reads share one column list and
 * one row mapper, which must stay in step. Deleting is the one operation with several steps, so it
 * runs in a transaction that also settles the connection's scheduled meetings.
 */
#include "app/calendar/calendar_connections.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/stale_scheduled.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar {
using database::Connection;
using database::DbPool;
using database::run_statement;
using database::Statement;
using database::worded;

namespace {

// The eight columns in table order; the one row mapper reads them.
constexpr std::string_view kColumns =
    "id, providerKind, accountId, accountLabel, status, createdAt, updatedAt, lastSyncedAt";

// Times accept REAL or INTEGER (`get<double>` reads both); the first column
// that fails ends the mapping with its error.
Result<CalendarConnection> read_calendar_connection_row(const Statement& row) {
  // Indexes 0 to 7 follow kColumns, so a column added or moved there must be changed here as well.
  CalendarConnection c;
  VORMA_ASSIGN_OR_RETURN(c.id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(c.provider_kind, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(c.account_id, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(c.account_label, row.get<std::optional<std::string>>(3));
  VORMA_ASSIGN_OR_RETURN(c.status, row.get<std::string>(4));
  VORMA_ASSIGN_OR_RETURN(c.created_at, row.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(c.updated_at, row.get<double>(6));
  VORMA_ASSIGN_OR_RETURN(c.last_synced_at, row.get<std::optional<double>>(7));
  return c;
}

// The first row of a one-row read of `calendar_connection`.
template <class... Args>
Result<std::optional<CalendarConnection>> read_one_connection(DbPool& db, std::string_view where,
                                                              const Args&... values) {
  // The condition is pasted into the SQL text, so callers pass a fixed string and hand over the
  // variable parts as values, bound to ?1, ?2 and so on in argument order.
  constexpr std::string_view kFailed = "Failed to read calendar connection";
  auto writer = db.lock_writer();
  if (!writer) return worded(kFailed, writer.error());
  const std::string sql =
      fmt::format("SELECT {} FROM calendar_connection WHERE {}", kColumns, where);
  // Declared after the writer, the statement is destroyed before it, so it never outlives the hold
  // on the connection.
  VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kFailed, writer->connection().prepare_cached(sql)));
  VORMA_TRY(worded(kFailed, stmt.bind_all(values...)));
  VORMA_ASSIGN_OR_RETURN(bool found, worded(kFailed, stmt.step()));
  // No matching row is a success with an empty optional, which callers must tell apart from an
  // error. Only one step is taken, so further matches would be ignored.
  if (!found) return std::optional<CalendarConnection>();
  VORMA_ASSIGN_OR_RETURN(auto connection, worded(kFailed, read_calendar_connection_row(stmt)));
  return std::optional<CalendarConnection>(std::move(connection));
}

} // namespace

Result<std::vector<CalendarConnection>> list_calendar_connections(DbPool& db) {
  constexpr std::string_view kPrepare = "Failed to prepare list_calendar_connections";
  auto writer = db.lock_writer();
  if (!writer) return worded(kPrepare, writer.error());
  const std::string sql =
      fmt::format("SELECT {} FROM calendar_connection ORDER BY createdAt ASC", kColumns);
  VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kPrepare, writer->connection().prepare_cached(sql)));
  // The query has no parameters; the empty bind goes through the same error wording as the other
  // setup steps.
  VORMA_TRY(worded(kPrepare, stmt.bind_all()));

  std::vector<CalendarConnection> rows;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(bool more, worded("Failed to query calendar connections", stmt.step()));
    // The end of the rows is the only successful way out of the loop; an empty table gives an
    // empty vector. A row that fails to map discards those already read.
    if (!more) return rows;
    VORMA_ASSIGN_OR_RETURN(auto row, worded("Failed to read calendar connection row",
                                            read_calendar_connection_row(stmt)));
    rows.push_back(std::move(row));
  }
}

// Returns the new row without reading it back, so the struct filled in below has to mirror what
// the INSERT writes, including the literal 'connected'.
Result<CalendarConnection>
insert_calendar_connection(DbPool& db, std::string_view id, std::string_view provider_kind,
                           std::optional<std::string_view> account_id,
                           std::optional<std::string_view> account_label) {
  constexpr std::string_view kFailed = "Failed to insert calendar connection";
  auto writer = db.lock_writer();
  if (!writer) return worded(kFailed, writer.error());
  // One reading of the clock is bound as ?5 for both createdAt and updatedAt and is reused in the
  // returned struct, so all of them agree exactly.
  const double now = now_seconds();
  VORMA_TRY(worded(kFailed, run_statement(writer->connection(),
                                          "INSERT INTO calendar_connection (id, providerKind, "
                                          "accountId, accountLabel, status, createdAt, updatedAt, "
                                          "lastSyncedAt) VALUES (?1, ?2, ?3, ?4, 'connected', ?5, "
                                          "?5, NULL)",
                                          id, provider_kind, account_id, account_label, now)));
  CalendarConnection row;
  row.id = id;
  row.provider_kind = provider_kind;
  if (account_id) row.account_id = std::string(*account_id);
  if (account_label) row.account_label = std::string(*account_label);
  row.status = "connected";
  row.created_at = now;
  row.updated_at = now;
  // last_synced_at is left unset to match the NULL written above: a new connection has not been
  // synced yet.
  return row;
}

Status mark_connection_reconnected(DbPool& db, std::string_view id,
                                   std::optional<std::string_view> account_label) {
  constexpr std::string_view kFailed = "Failed to mark calendar connection reconnected";
  auto writer = db.lock_writer();
  if (!writer) return worded(kFailed, writer.error());
  // COALESCE keeps the stored label when the caller has none to offer, and a given label replaces
  // it. The number of changed rows is not checked, so an id that matches nothing also returns
  // success.
  VORMA_TRY(worded(kFailed, run_statement(writer->connection(),
                                          "UPDATE calendar_connection SET status = 'connected', "
                                          "accountLabel = COALESCE(?2, accountLabel), "
                                          "updatedAt = ?3 WHERE id = ?1",
                                          id, account_label, now_seconds())));
  return {};
}

Result<std::optional<CalendarConnection>> fetch_calendar_connection(DbPool& db,
                                                                    std::string_view id) {
  return read_one_connection(db, "id = ?1", id);
}

Result<std::optional<CalendarConnection>> find_connection_by_account(DbPool& db,
                                                                     std::string_view provider_kind,
                                                                     std::string_view account_id) {
  // The provider is part of the condition because an account id is only looked up within its own
  // provider.
  return read_one_connection(db, "providerKind = ?1 AND accountId = ?2", provider_kind, account_id);
}

// Writes the state name as given, without checking it against a list of known states. An unknown
// id changes no row and is still reported as success.
Status update_connection_status_row(DbPool& db, std::string_view id, std::string_view state_name) {
  constexpr std::string_view kFailed = "Failed to update calendar connection status";
  const double now = now_seconds();
  auto writer = db.lock_writer();
  if (!writer) return worded(kFailed, writer.error());
  VORMA_TRY(worded(kFailed, run_statement(writer->connection(),
                                          "UPDATE calendar_connection SET status = ?2, "
                                          "updatedAt = ?3 WHERE id = ?1",
                                          id, state_name, now)));
  return {};
}

// Meetings of this connection that are still scheduled are split in two: annotated ones are kept
// by marking them ended, and the rest are deleted. The outcome reports how many were kept and the
// ids of those deleted. Meetings in other states match neither statement.
Result<DisconnectOutcome> delete_calendar_connection(DbPool& db, std::string_view id) {
  constexpr std::string_view kBegin = "Failed to begin delete_calendar_connection tx";
  auto writer = db.lock_writer();
  if (!writer) return worded(kBegin, writer.error());
  VORMA_ASSIGN_OR_RETURN(auto tx, worded(kBegin, writer->connection().begin()));
  // The statements below use the transaction's connection, so they take effect together at the
  // commit; an early return on an error skips that commit.
  Connection& conn = tx.connection();
  DisconnectOutcome outcome;

  // Promotion first: annotated meetings must no longer be 'scheduled' when the
  // delete below runs.
  const std::string promote = fmt::format(
      "UPDATE meeting SET state = 'ended', endedAt = COALESCE(endedAt, startedAt) "
      "WHERE source = 'calendar' AND state = 'scheduled' AND calendarConnectionId = ?1 AND {}",
      meetings::kAnnotatedMeetingCondition);
  // A promoted meeting needs an end time, so one without it ends when it started: startedAt 100
  // and no endedAt gives endedAt 100, while an existing endedAt of 160 is kept.
  VORMA_ASSIGN_OR_RETURN(auto promoted, worded("Failed to promote annotated meetings on disconnect",
                                               run_statement(conn, promote, id)));
  outcome.promoted = static_cast<std::uint64_t>(promoted);

  {
    // The inner scope ends the statement's lifetime before the connection row is deleted and the
    // transaction is committed.
    constexpr std::string_view kDelete = "Failed to delete scheduled meetings for connection";
    VORMA_ASSIGN_OR_RETURN(
        auto stmt,
        worded(kDelete, conn.prepare_cached("DELETE FROM meeting WHERE source = 'calendar' "
                                            "AND state = 'scheduled' AND "
                                            "calendarConnectionId = ?1 RETURNING id")));
    VORMA_TRY(worded(kDelete, stmt.bind_all(id)));
    // RETURNING hands back the id of each deleted meeting, the last chance to learn them, since
    // the rows are gone afterwards.
    VORMA_ASSIGN_OR_RETURN(outcome.deleted_meeting_ids, worded(kDelete, collect_first_texts(stmt)));
  }

  // The cascade takes the calendars; meetings still pointing here lose the link.
  VORMA_TRY(worded("Failed to delete calendar connection",
                   run_statement(conn, "DELETE FROM calendar_connection WHERE id = ?1", id)));
  // The outcome is returned only once the commit has succeeded, so a caller never gets ids of
  // meetings whose deletion did not take hold.
  VORMA_TRY(worded("Failed to commit delete_calendar_connection", commit_transaction(tx)));
  return outcome;
}

} // namespace vorma::app::calendar
