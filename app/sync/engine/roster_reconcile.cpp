/*
 * Passes the roster check to the engine's hook when one is set, and otherwise answers with the
 * default verdict, `Current`.
 */
#include "app/sync/engine/roster_reconcile.h"

#include "app/sync/engine/sync_engine.h"

namespace vorma::app::sync {

std::expected<RosterReconcile, std::string> reconcile_roster(SyncEngine& engine,
                                                             std::uint64_t now_ms) {
  if (const auto& hook = engine.collector.hooks.reconcile_roster) return hook(engine, now_ms);
  return RosterReconcile{};
}

} // namespace vorma::app::sync
