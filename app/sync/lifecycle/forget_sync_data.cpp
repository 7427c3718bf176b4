/*
 * Clears the sync tables in a fixed order on the caller's connection. The 'full:' notes are worked
 * out from the sent tables, so they must be written before those rows are deleted, and the last
 * statement must spare them. A failure returns at once with the earlier deletions still in the
 * open transaction, which the caller must not commit.
 */
#include "app/sync/lifecycle/forget_sync_data.h"

#include "app/database/connection.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> forget_sync_data(database::Connection& conn,
                                                  std::string_view own_id_hex) {
  if (auto in_tx = require_transaction(conn, "forget sync data"); !in_tx) return in_tx;
  const auto run = [&](std::string_view step, std::string_view sql,
                       const auto&... values) -> std::expected<void, std::string> {
    if (auto done = database::run_statement(conn, sql, values...); !done)
      return sync_db_failure(step, done.error());
    return {};
  };
  // A meeting 'm1' becomes the key 'full:m1'. A note left from an earlier departure may already
  // hold that key, and the conflict clause keeps it instead of failing the step.
  if (auto noted = run("note what to send in full",
                       "INSERT INTO sync_state (k, v) "
                       "SELECT ?1 || meetingId, '1' FROM sync_sent "
                       "WHERE origin = ?2 AND meetingId IN (SELECT id FROM meeting) "
                       "UNION SELECT ?1 || dictationId, '1' FROM sync_dictation_sent "
                       "WHERE origin = ?2 AND dictationId IN (SELECT id FROM dictation) "
                       "ON CONFLICT(k) DO NOTHING",
                       std::string_view("full:"), own_id_hex);
      !noted)
    return noted;
  // The same two conditions as in the note above: what was noted is exactly what is deleted. Rows
  // with another origin stay, and so do rows of meetings that no longer exist.
  if (auto forgot = run("forget own meetings",
                        "DELETE FROM sync_sent WHERE origin = ?1 "
                        "AND meetingId IN (SELECT id FROM meeting)",
                        own_id_hex);
      !forgot)
    return forgot;
  if (auto forgot = run("forget own dictations",
                        "DELETE FROM sync_dictation_sent WHERE origin = ?1 "
                        "AND dictationId IN (SELECT id FROM dictation)",
                        own_id_hex);
      !forgot)
    return forgot;
  if (auto emptied = conn.execute(
          "DELETE FROM sync_dirty; DELETE FROM sync_outbox; DELETE FROM sync_inbox; "
          "DELETE FROM sync_pending_row; DELETE FROM sync_ledger; DELETE FROM sync_seq; "
          "DELETE FROM sync_owed; DELETE FROM sync_owed_dictation;");
      !emptied)
    return sync_db_failure("forget sync data", emptied.error());
  // Prefixes are compared with `substr` because the underscore in 'phone_meeting:' would be a
  // wildcard to LIKE. The first five characters of 'full:old' equal 'full:', so it stays;
  // 'problem:x' matches no prefix and goes.
  return run("forget sync state",
             "DELETE FROM sync_state WHERE k <> 'hlc' AND substr(k, 1, length(?1)) <> ?1 "
             "AND substr(k, 1, length(?2)) <> ?2 AND substr(k, 1, length(?3)) <> ?3 "
             "AND substr(k, 1, length(?4)) <> ?4",
             std::string_view("full:"), std::string_view("phone_meeting:"),
             std::string_view("phone_ended_here:"), std::string_view("import_recorded_at:"));
}

} // namespace vorma::app::sync
