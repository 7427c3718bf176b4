// The status's device list: one entry per current member of the group, in
// roster order, named and typed by the member's stored profile, with the
// device that added it.
//
//   auto devices = status_devices(profiles, roster, engine.device_id);
#pragma once

#include <map>
#include <vector>

#include "app/sync/status/sync_status.h"
#include "app/sync/store/profiles.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::app::sync {

// `profiles`: every stored profile (`read_profiles`).
std::vector<DeviceEntry> status_devices(const std::map<vorma::sync::DeviceId, Profile>& profiles,
                                        const vorma::sync::Roster& roster,
                                        const vorma::sync::DeviceId& this_device);

} // namespace vorma::app::sync
