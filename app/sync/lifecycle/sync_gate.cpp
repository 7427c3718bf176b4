/*
 * Opens the engine without making a device secret, then asks its database for a stored group; a
 * null engine is caught first, since it has no database to ask.
 */
#include "app/sync/lifecycle/sync_gate.h"

#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/store/stored_roster.h"

namespace vorma::app::sync {

std::expected<std::shared_ptr<SyncEngine>, std::string> require_sync_on(SyncCore& core) {
  VORMA_ASSIGN_OR_RETURN(auto opened, core.open_engine(false));
  std::shared_ptr<SyncEngine> engine = std::move(opened);
  if (engine && stored_group_id(*engine->db)) return engine;
  return std::unexpected(std::string(kSyncNotOn));
}

} // namespace vorma::app::sync
