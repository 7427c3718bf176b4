/*
 * Empties `sync_dirty` if no roster is stored, and either way notes the time, so that calls within
 * the interval return before taking the writer.
 */
#include "app/sync/engine/marks_check.h"

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {

std::expected<void, std::string> clear_marks_without_group(SyncEngine& engine,
                                                           std::uint64_t now_ms) {
  std::lock_guard checked(engine.marks_check_mutex);
  if (engine.marks_checked_at) {
    const std::uint64_t last = *engine.marks_checked_at;
    // A clock set back counts as 0 elapsed instead of wrapping to a huge value.
    const std::uint64_t since = now_ms > last ? now_ms - last : 0;
    if (since < kMarksCheckIntervalMs) return {};
  }
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  VORMA_ASSIGN_OR_RETURN(auto roster, read_stored_roster(writer->connection(), engine.roster_memo));
  if (!roster.has_value()) {
    auto cleared = writer->connection().execute("DELETE FROM sync_dirty");
    if (!cleared) return sync_db_failure("clear queued marks", cleared.error());
  }
  // Set only after success, so a failed read or delete is tried again at the next call.
  engine.marks_checked_at = now_ms;
  return {};
}

} // namespace vorma::app::sync
