// The gate most sync operations pass first: the open engine of a computer
// that is in a group, or "sync: not on" (shown to the user as "Sync isn't on.").
//
//   VORMA_ASSIGN_OR_RETURN(auto engine, require_sync_on(core));
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace vorma::app::sync {

class SyncCore;
struct SyncEngine;

inline constexpr const char* kSyncNotOn = "sync: not on";

// Opens the engine without making a device secret; an opening error passes
// through unchanged, no secret or no stored group is "sync: not on".
std::expected<std::shared_ptr<SyncEngine>, std::string> require_sync_on(SyncCore& core);

} // namespace vorma::app::sync
