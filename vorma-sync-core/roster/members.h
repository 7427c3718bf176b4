// Who belongs to a group after a prefix of its roster records: genesis and
// adds bring a device in, a remove takes the device with that id out.
//
//   std::vector<DeviceRecord> now = members_at(records, records.size());
//   std::optional<DeviceRecord> sender = find_member(records, header.sender);
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vorma-sync-core/roster/record.h"

namespace vorma::sync {

// The members after the first `count` records (all of them when fewer).
std::vector<DeviceRecord> members_at(std::span<const RosterRecord> records, std::size_t count);

// The current member with this id.
std::optional<DeviceRecord> find_member(std::span<const RosterRecord> records, const DeviceId& id);

// The member with this id when it is a desktop member after records 0 to `epoch`.
std::optional<DeviceRecord> desktop_member_at(std::span<const RosterRecord> records,
                                              const DeviceId& id, std::uint64_t epoch);

// For a current phone member: the signer of the newest Add record whose
// subject is that phone. None for desktops and unknown ids.
std::optional<DeviceId> member_added_by(std::span<const RosterRecord> records, const DeviceId& id);

} // namespace vorma::sync
