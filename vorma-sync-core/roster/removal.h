// The roster record that takes one member out of the group, signed by this
// desktop and chained to the tip of the roster it is given. Nothing when the
// device is not a current member: there is no change to make. The chain is
// not verified here; the roster change flow verifies and sends the record.
//
//   std::optional<RosterRecord> leave = removal_record_for_self(me, roster);
//   std::optional<RosterRecord> forget = removal_record_for_member(me, phone_id, roster);
#pragma once

#include <optional>

#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::sync {

// Removes this desktop itself (leaving the group).
std::optional<RosterRecord> removal_record_for_self(const DeviceKeys& keys, const Roster& roster);

// Removes another member (forgetting a phone or a desktop).
std::optional<RosterRecord> removal_record_for_member(const DeviceKeys& keys, const DeviceId& id,
                                                      const Roster& roster);

} // namespace vorma::sync
