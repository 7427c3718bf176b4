#include "app/sync/status/status_devices.h"

#include <map>
#include <optional>

#include "app/sync/store/profiles.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {

namespace {

namespace vs = vorma::sync;

DeviceKind kind_of(const vs::DeviceRecord& member, const Profile* profile) {
  if (member.role == vs::DeviceRole::Phone) return DeviceKind::Phone;
  // This desktop calls itself "linux"; the front end shows every computer
  // that is not a Windows one as a Mac-like computer.
  if (profile && profile->kind == "windows") return DeviceKind::Windows;
  if (profile && profile->kind == "phone") return DeviceKind::Phone;
  return DeviceKind::Mac;
}

// A computer has finished setting up once it published a profile with a real clock.
bool has_usable_profile(const Profile* profile) {
  if (!profile) return false;
  auto clock = vs::parse_hlc(profile->hlc);
  return clock && !(clock->wall_ms == 0 && clock->counter == 0);
}

// The signer of the newest record that added `id`; the founding record never counts.
std::optional<vs::DeviceId> added_by(const vs::Roster& roster, const vs::DeviceId& id) {
  for (std::size_t i = roster.records.size(); i > 1; --i) {
    const vs::RosterRecord& record = roster.records[i - 1];
    if (record.action == vs::RosterAction::Add && record.subject.id == id) return record.signer;
  }
  return std::nullopt;
}

} // namespace

std::vector<DeviceEntry> status_devices(const std::map<vs::DeviceId, Profile>& profiles,
                                        const vs::Roster& roster, const vs::DeviceId& this_device) {
  std::vector<DeviceEntry> devices;
  for (const vs::DeviceRecord& member : vs::members_at(roster.records, roster.records.size())) {
    const auto found = profiles.find(member.id);
    const Profile* profile = found == profiles.end() ? nullptr : &found->second;
    DeviceEntry entry{.id = vs::to_string(member.id),
                      .name = profile ? profile->name : std::string(),
                      .kind = kind_of(member, profile),
                      .is_this_device = member.id == this_device};
    entry.finishing_setup = !entry.is_this_device && member.role != vs::DeviceRole::Phone &&
                            !has_usable_profile(profile);
    if (auto signer = added_by(roster, member.id)) {
      entry.added_by = vs::to_string(*signer);
      entry.added_by_name = profile_name(profiles, *signer, "another computer");
    }
    devices.push_back(std::move(entry));
  }
  return devices;
}

} // namespace vorma::app::sync
