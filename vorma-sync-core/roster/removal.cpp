/*
 * Looks the device up among the current members and signs a Remove record that follows the
 * roster's tip. Leaving is the same path with the signer's own id.
 */
#include "vorma-sync-core/roster/removal.h"

#include "vorma-sync-core/roster/members.h"

namespace vorma::sync {

std::optional<RosterRecord> removal_record_for_member(const DeviceKeys& keys, const DeviceId& id,
                                                      const Roster& roster) {
  // Has to come before back(), which is undefined on an empty vector.
  if (roster.records.empty()) return std::nullopt;
  const std::optional<DeviceRecord> member = find_member(roster.records, id);
  if (!member) return std::nullopt;
  const RosterRecord& tip = roster.records.back();
  return make_roster_record(keys, roster.group_id, tip.epoch + 1, record_hash(tip),
                            RosterAction::Remove, *member, std::nullopt);
}

std::optional<RosterRecord> removal_record_for_self(const DeviceKeys& keys, const Roster& roster) {
  return removal_record_for_member(keys, keys.id(), roster);
}

} // namespace vorma::sync
