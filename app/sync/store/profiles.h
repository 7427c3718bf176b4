// What the group's devices say about themselves, kept per device under the
// `sync_state` key 'profile:' + device id as Profile JSON ({"name", "kind",
// "hlc"}), and the devices this desktop invited ('invitee:' + device id),
// which are owed what their inviter holds.
//
//   auto stored = store_profile(conn, device, profile);   // false: ours is as new
//   auto name = profile_name(conn, device, "your phone");
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/profile_message.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

using Profile = vorma::sync::Profile;

// Every stored profile, by device id. The first key or value that does not
// read fails the whole read ("sync: read profiles failed: …", "sync: bad
// profile key {key}: {reason}", "sync: bad profile: {reason}").
std::expected<std::map<vorma::sync::DeviceId, Profile>, std::string>
read_profiles(database::Connection& conn);

// Stores `profile` unless the stored one's clock is as new or newer (wall,
// counter, then node); a stored value that does not read counts as absent.
// Whether it was stored; "sync: bad profile hlc: …", "sync: read profiles
// failed: …", "sync: write sync_state failed: …".
std::expected<bool, std::string> store_profile(database::Connection& conn,
                                               const vorma::sync::DeviceId& device,
                                               const Profile& profile);

// The device's stored name when it has a non-empty one, else `fallback`.
std::expected<std::string, std::string> profile_name(database::Connection& conn,
                                                     const vorma::sync::DeviceId& device,
                                                     std::string_view fallback);

// The devices named by 'invitee:' keys, in row order ("sync: read owed
// meetings failed: …", "sync: bad invitee key {key}: {reason}").
std::expected<std::vector<vorma::sync::DeviceId>, std::string>
read_invitees(database::Connection& conn);

} // namespace vorma::app::sync
