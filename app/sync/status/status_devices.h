// The status's device list: one entry per current member of the group, in
// roster order, named and typed by the member's stored profile, with the
// device that added it.
//
//   auto devices = status_devices(conn, roster, engine.device_id);
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/sync/status/sync_status.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// "sync: read profiles failed: …" and the like when the profiles cannot be read.
std::expected<std::vector<DeviceEntry>, std::string>
status_devices(database::Connection& conn, const vorma::sync::Roster& roster,
               const vorma::sync::DeviceId& this_device);

} // namespace vorma::app::sync
