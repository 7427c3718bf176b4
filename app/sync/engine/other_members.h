// Who this desktop's messages go to: the group's current desktop members
// other than itself, in chain order.
//
//   std::vector<DeviceId> to = other_members(roster.records, engine.device_id);
#pragma once

#include <span>
#include <vector>

#include "vorma-sync-core/roster/record.h"

namespace vorma::app::sync {

std::vector<vorma::sync::DeviceId> other_members(std::span<const vorma::sync::RosterRecord> records,
                                                 const vorma::sync::DeviceId& self);

} // namespace vorma::app::sync
