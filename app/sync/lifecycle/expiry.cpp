/*
 * Deletes sync rows that have outlived their age limit, then sweeps the folder of incoming files.
 * Most steps turn an age into a cut-off in Unix seconds and leave the comparison to SQL; notices
 * carry milliseconds inside their value, so they are read and judged in C++. The steps share the
 * caller's connection, and the first failure ends the run, so the sweep starts only after every
 * deletion has succeeded.
 */
#include "app/sync/lifecycle/expiry.h"

#include <string>
#include <vector>

#include "app/database/connection.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/status/notices.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";

// The cut-off `age_ms` before now, in Unix seconds; 0 when now is younger.
double cutoff_seconds(std::uint64_t now_ms, std::uint64_t age_ms) {
  // The subtraction is unsigned and would wrap for a young clock. With a week's age, a `now_ms` of
  // 604,801,500 gives 1.5, and anything below 604,800,000 gives 0.
  return now_ms < age_ms ? 0.0 : static_cast<double>(now_ms - age_ms) / 1000.0;
}

// A problem is two rows: its text under 'problem:x' and its time under 'problem:x:at'. Cutting
// three characters off the time's key gives the text's key, and the second SELECT adds the time's
// own key, so both go together.
constexpr std::string_view kPruneProblemsSql =
    "DELETE FROM sync_state WHERE k IN (SELECT substr(k, 1, length(k) - 3) FROM sync_state "
    "WHERE k GLOB 'problem:*:at' AND CAST(v AS REAL) < ?1 UNION SELECT k FROM sync_state "
    "WHERE k GLOB 'problem:*:at' AND CAST(v AS REAL) < ?1)";

std::expected<void, std::string> prune_notices(database::Connection& conn, std::uint64_t now_ms) {
  VORMA_ASSIGN_OR_RETURN(auto notices, read_notices(conn));
  for (const StoredNotice& notice : notices) {
    // A notice keeps while its value reads and it is younger than a week.
    const bool expired =
        !notice.added || (now_ms >= notice.added->at_ms && now_ms - notice.added->at_ms >= kWeekMs);
    if (!expired) continue;
    if (auto gone =
            database::run_statement(conn, "DELETE FROM sync_state WHERE k = ?1", notice.key);
        !gone)
      return sync_db_failure("prune notices", gone.error());
  }
  return {};
}

} // namespace

std::expected<std::int64_t, std::string> execute_with_time(database::Connection& conn,
                                                           std::string_view sql, double seconds) {
  auto changed = database::run_statement(conn, sql, seconds);
  if (!changed) return std::unexpected(changed.error().message);
  return *changed;
}

std::expected<void, std::string>
expire_old_sync_data(SyncEngine& engine, database::Connection& conn, std::uint64_t now_ms) {
  const auto step = [&](std::string_view name, std::string_view sql,
                        std::uint64_t age_ms) -> std::expected<std::int64_t, std::string> {
    auto changed = execute_with_time(conn, sql, cutoff_seconds(now_ms, age_ms));
    if (!changed) return std::unexpected(sync_db_error(name, changed.error()));
    return changed;
  };
  VORMA_TRY(step("prune problems", kPruneProblemsSql, kWeekMs));
  if (auto pruned = prune_notices(conn, now_ms); !pruned) return pruned;
  VORMA_ASSIGN_OR_RETURN(
      auto inbox,
      step("expire inbox", "DELETE FROM sync_inbox WHERE received_at < ?1", kThirtyDaysMs));
  // Only failed entries age out; an entry in another state stays however old it is.
  VORMA_ASSIGN_OR_RETURN(auto outbox,
                         step("expire outbox",
                              "DELETE FROM sync_outbox WHERE state = 'failed' AND created_at < ?1",
                              kThirtyDaysMs));
  VORMA_TRY(step("prune ledger", "DELETE FROM sync_ledger WHERE applied_at < ?1", kNinetyDaysMs));
  // Dropped inbox or outbox rows are changes that will not arrive, so they are reported. Ledger
  // rows go without a notice.
  if (inbox > 0 || outbox > 0) {
    vorma::log::warn(kTarget, "sync: expired inbox={} outbox={}", inbox, outbox);
    if (auto recorded = record_problem(conn, "problem:expired",
                                       "Dropped changes that couldn't sync for 30 days", now_ms);
        !recorded)
      return recorded;
  }
  VORMA_TRY(sweep_incoming(conn, engine.incoming_dir, now_ms));
  return {};
}

} // namespace vorma::app::sync
