// What a pairing attempt needs of the sync core: the pairing slot, the sync
// server, the group side, and a named thread of the core's own (joined when
// the core shuts down) to run on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/pairing/group_side.h"
#include "app/sync/pairing/pairing_slot.h"

namespace vorma::app::sync {

struct PairingEnv {
  std::shared_ptr<PairingSlot> slot;
  SyncEndpoint endpoint;
  std::shared_ptr<PairingGroupSide> group;
  // Starts `work` on a thread of that name; false when the core refuses
  // (not started yet, or shutting down).
  std::function<bool(std::string name, std::function<void()> work)> spawn;
};

} // namespace vorma::app::sync
