/*
 * Works out membership by replaying roster records from the start on each call; no member list is
 * kept that could fall out of step. The lookups build on members_at and differ in how many records
 * they replay and which role they accept. Results are copies, so they stay valid when the roster
 * grows.
 */
#include "vorma-sync-core/roster/members.h"

#include <algorithm>

namespace vorma::sync {
namespace {

std::optional<DeviceRecord> member_with_id(const std::vector<DeviceRecord>& members,
                                           const DeviceId& id) {
  const auto found = std::find_if(members.begin(), members.end(),
                                  [&](const DeviceRecord& m) { return m.id == id; });
  if (found == members.end()) return std::nullopt;
  return *found;
}

} // namespace

std::vector<DeviceRecord> members_at(std::span<const RosterRecord> records, std::size_t count) {
  std::vector<DeviceRecord> members;
  // The limit is needed because first() is undefined for a count beyond the span.
  for (const RosterRecord& record : records.first(std::min(count, records.size()))) {
    if (record.action == RosterAction::Remove)
      std::erase_if(members, [&](const DeviceRecord& m) { return m.id == record.subject.id; });
    else
      members.push_back(record.subject);
  }
  return members;
}

std::optional<DeviceRecord> find_member(std::span<const RosterRecord> records, const DeviceId& id) {
  return member_with_id(members_at(records, records.size()), id);
}

std::optional<DeviceRecord> desktop_member_at(std::span<const RosterRecord> records,
                                              const DeviceId& id, std::uint64_t epoch) {
  // An epoch is an index, so epoch 1 means two records. Comparing first also keeps epoch + 1 from
  // wrapping at the maximum.
  const std::size_t count = epoch >= records.size() ? records.size() : epoch + 1;
  auto member = member_with_id(members_at(records, count), id);
  if (!member || member->role != DeviceRole::Desktop) return std::nullopt;
  return member;
}

std::optional<DeviceId> member_added_by(std::span<const RosterRecord> records, const DeviceId& id) {
  const auto member = find_member(records, id);
  if (!member || member->role != DeviceRole::Phone) return std::nullopt;
  // Searches from the newest record, since a phone may have been removed and added again by
  // another desktop.
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->action == RosterAction::Add && it->subject.id == id) return it->signer;
  return std::nullopt;
}

} // namespace vorma::sync
