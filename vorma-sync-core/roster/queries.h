// Questions the rest of sync asks of a group's roster chain: who receives a
// desktop's messages, and how far the stored chain reaches.
//
//   std::vector<DeviceRecord> to = active_members(roster.records);
//   std::expected<std::uint64_t, std::string> tip = current_roster_epoch(load_roster(db));
//
// Which desktop added a phone is `member_added_by` (roster/members.h).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vorma-sync-core/roster/record.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::sync {

// The current desktop members in roster order; phones are left out.
std::vector<DeviceRecord> active_members(std::span<const RosterRecord> records);

// The epoch of the newest stored record, the load's failure text, or "sync: no roster".
std::expected<std::uint64_t, std::string> current_roster_epoch(const StoredRoster& stored);

} // namespace vorma::sync
