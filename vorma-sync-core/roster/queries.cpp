#include "vorma-sync-core/roster/queries.h"

#include "vorma-core/error.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::sync {

std::vector<DeviceRecord> active_members(std::span<const RosterRecord> records) {
  std::vector<DeviceRecord> desktops = members_at(records, records.size());
  std::erase_if(desktops, [](const DeviceRecord& m) { return m.role != DeviceRole::Desktop; });
  return desktops;
}

std::expected<std::uint64_t, std::string> current_roster_epoch(const StoredRoster& stored) {
  VORMA_ASSIGN_OR_RETURN(auto roster, require_roster(stored));
  // A stored roster always holds its genesis; an empty one has no tip to report.
  if (roster->records.empty()) return std::unexpected(std::string(kNoRosterText));
  return roster->records.back().epoch;
}

} // namespace vorma::sync
