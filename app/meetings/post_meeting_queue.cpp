/*
 * Moves ended meetings through two tables: queueing adds a waiting row, the launch read lists the
 * waiting rows, and marking ready swaps the waiting row for a ready one. Queueing runs on the
 * caller's connection, while the other two functions lock the pool's writer themselves. Each
 * function wraps a database error in its own message before returning it.
 */
#include "app/meetings/post_meeting_queue.h"

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/database/sql_now.h"

namespace vorma::app::meetings {

Status queue_post_meeting_work(database::Connection& conn, std::string_view meeting_id,
                               double queued_at) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to queue post-meeting work for {}: {}", meeting_id, e.message);
  };
  // For a missing or unended meeting the SELECT yields no row, so nothing is inserted and the
  // statement still succeeds. A meeting queued at 5 and again at 9 keeps 5.
  auto stmt = conn.prepare_cached("INSERT INTO meeting_post_waiting (meetingId, queuedAt) "
                                  "SELECT id, ?2 FROM meeting WHERE id = ?1 AND state = 'ended' "
                                  "ON CONFLICT(meetingId) DO NOTHING");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id, queued_at); !bound) return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return {};
}

Result<std::vector<std::string>> read_waiting_meetings(database::DbPool& db) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read waiting meetings: {}", e.message);
  };
  auto writer = db.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = writer->connection().prepare_cached(
      "SELECT w.meetingId FROM meeting_post_waiting w JOIN meeting m ON m.id = w.meetingId "
      "WHERE m.state = 'ended' ORDER BY w.queuedAt ASC, w.meetingId ASC");
  if (!stmt) return failed(stmt.error());
  auto ids = database::collect_first_texts(*stmt);
  if (!ids) return failed(ids.error());
  return ids;
}

Status mark_ready(database::DbPool& db, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to mark meeting {} ready to sync: {}", meeting_id, e.message);
  };
  auto writer = db.lock_writer();
  if (!writer) return failed(writer.error());
  auto tx = writer->connection().begin();
  if (!tx) return failed(tx.error());
  database::Connection& conn = tx->connection();
  // The current time is an SQL expression, so it is formatted into the text instead of being bound
  // as a value.
  const std::string insert =
      fmt::format("INSERT INTO sync_ready (meetingId, at) SELECT id, {} FROM meeting "
                  "WHERE id = ?1 AND state = 'ended' ON CONFLICT(meetingId) DO NOTHING",
                  database::kSqlNowSeconds);
  // The DELETE needs its own 'ended' test because a skipped INSERT is not an error; without it, a
  // resumed meeting would lose its waiting row and gain no ready mark.
  for (std::string_view sql :
       {std::string_view(insert),
        std::string_view("DELETE FROM meeting_post_waiting WHERE meetingId = ?1 AND EXISTS "
                         "(SELECT 1 FROM meeting WHERE id = ?1 AND state = 'ended')")}) {
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return failed(stmt.error());
    if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
    if (auto ran = stmt->run(); !ran) return failed(ran.error());
  }
  // Returning before this commit leaves the transaction unfinished, so the mark and the removal
  // take effect together or not at all.
  if (auto committed = database::commit_transaction(*tx); !committed)
    return failed(committed.error());
  return {};
}

} // namespace vorma::app::meetings
