/*
 * Empties sync_dirty and queues finished meetings and dictations afresh. The transaction check
 * comes before the delete, and nothing is committed here, so when a later step fails the caller's
 * rollback brings the earlier marks back.
 */
#include "app/sync/group/mark_library.h"

#include "app/database/connection.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/store/library_reads.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> mark_library(database::Connection& conn, std::uint64_t now_ms,
                                              const vorma::sync::DeviceId& self) {
  if (auto open = require_transaction(conn, "marking the library"); !open) return open;
  // Everything is queued anew below, so marks made before would only repeat it.
  if (auto cleared = conn.execute("DELETE FROM sync_dirty"); !cleared)
    return sync_db_failure("clear capture backlog", cleared.error());
  VORMA_TRY(queue_finished_meetings(conn, now_ms, self));
  VORMA_TRY(queue_finished_dictations(conn, now_ms, self));
  return {};
}

} // namespace vorma::app::sync
