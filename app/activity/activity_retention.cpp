/*
 * Deletes activity rows that are too old or too many, in one pass away from the calling thread.
 * The pass takes the open database from the app state, prunes it against the current time and
 * reports through the log and an invalidation event. The age delete comes first, so the cap for
 * each kind is counted over the rows that survived it.
 */
#include "app/activity/activity_retention.h"

#include <string_view>

#include "app/activity/activity_entry.h"
#include "app/activity/activity_log.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::activity {
namespace {

// Both uses of ?1 name the same kind, so one kind's rows never use up another's allowance.
constexpr std::string_view kTrimSql =
    "DELETE FROM activity WHERE kind = ?1 AND id NOT IN ("
    "SELECT id FROM activity WHERE kind = ?1 ORDER BY startedAt DESC, id DESC LIMIT ?2)";

} // namespace

Result<std::int64_t> prune_activity_rows(database::DbPool& pool, double now) {
  // Held until return, so the deletes run under one hold of the writer.
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to prune activity log: {}", writer.error().message);
  auto aged =
      database::run_statement(writer->connection(), "DELETE FROM activity WHERE startedAt < ?1",
                              now - kActivityMaxAgeSeconds);
  if (!aged) return fail("Failed to prune activity log: {}", aged.error().message);
  std::int64_t total = *aged;
  // A kind left out of this list would be pruned by age alone.
  for (ActivityKind kind : {ActivityKind::Llm, ActivityKind::Mcp}) {
    auto trimmed = database::run_statement(writer->connection(), kTrimSql, activity_kind_name(kind),
                                           kActivityRowsPerKind);
    if (!trimmed) return fail("Failed to trim activity log: {}", trimmed.error().message);
    total += *trimmed;
  }
  return total;
}

void prune_activity(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->db) {
    log::warn(kActivityLogTarget, "Activity prune failed: The library database is not open");
    return;
  }
  auto pruned = prune_activity_rows(*state->db, now_seconds());
  if (!pruned) {
    log::warn(kActivityLogTarget, "Activity prune failed: {}", pruned.error().message);
    return;
  }
  // With nothing deleted, what listeners have already read still holds, so no event is sent.
  if (*pruned == 0) return;
  log::info(kActivityLogTarget, "Pruned {} activity row(s)", *pruned);
  database::emit_db_invalidated(app, {database::DbDomain::Activity});
}

Status start_activity_retention(AppHandle& app) {
  // The runtime's blocking pool owns the pass, so shutdown waits for it.
  app.runtime().spawn_blocking([&app] { prune_activity(app); });
  // Success means only that the pass was queued; its own failures reach just the log.
  return {};
}

} // namespace vorma::app::activity
