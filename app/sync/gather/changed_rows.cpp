/*
 * Turns the notes kept about a meeting's written rows into a reading plan, and deletes them
 * afterwards. Both functions run on the caller's connection and open no transaction, so the caller
 * must ask for the plan, diff the rows, then clear the notes within one savepoint.
 */
#include "app/sync/gather/changed_rows.h"

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

SyncStep<RowsToRead> rows_to_read(database::Connection& conn, std::string_view meeting_id) {
  constexpr std::string_view kStep = "read changed rows";
  // A meeting never offered has no notes: its rows were written untracked.
  auto whole = database::query_value<bool>(
      conn,
      "SELECT NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = ?1)\n"
      "  OR EXISTS (SELECT 1 FROM sync_reread_meeting WHERE meetingId = ?1)",
      meeting_id);
  if (!whole) return sync_db_failure(kStep, whole.error());
  RowsToRead reads;
  // A missing value counts as a whole read: reading too much costs time, while reading too little
  // would lose a change.
  if (whole->value_or(true)) {
    reads.whole = true;
    return reads;
  }
  // Ten edited lines yield the single name "segment"; which rows changed is not returned here.
  auto stmt = conn.prepare_cached("SELECT DISTINCT tbl FROM sync_changed_row WHERE meetingId = ?1");
  if (!stmt) return sync_db_failure(kStep, stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return sync_db_failure(kStep, bound.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(kStep, more.error());
    if (!*more) break;
    reads.tables.emplace(stmt->column_text(0));
  }
  return reads;
}

SyncStep<void> forget_changed_rows(database::Connection& conn, std::string_view meeting_id) {
  constexpr std::string_view kStep = "clear changed rows";
  if (auto done = database::run_statement(conn, "DELETE FROM sync_changed_row WHERE meetingId = ?1",
                                          meeting_id);
      !done)
    return sync_db_failure(kStep, done.error());
  // A reread note left behind would make the next plan whole again.
  if (auto done = database::run_statement(
          conn, "DELETE FROM sync_reread_meeting WHERE meetingId = ?1", meeting_id);
      !done)
    return sync_db_failure(kStep, done.error());
  return {};
}

} // namespace vorma::app::sync
