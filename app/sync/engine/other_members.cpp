/*
 * Drops `self` from the list that active_members returns and keeps that list's order; the result
 * is empty when no other member is active.
 */
#include "app/sync/engine/other_members.h"

#include "vorma-sync-core/roster/queries.h"

namespace vorma::app::sync {

std::vector<vorma::sync::DeviceId> other_members(std::span<const vorma::sync::RosterRecord> records,
                                                 const vorma::sync::DeviceId& self) {
  std::vector<vorma::sync::DeviceId> others;
  for (const auto& member : vorma::sync::active_members(records))
    if (member.id != self) others.push_back(member.id);
  return others;
}

} // namespace vorma::app::sync
