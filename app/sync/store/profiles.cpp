/*
 * Keeps device profiles and invited devices as rows of one key-value table, where the key is a
 * prefix followed by the device id. Both listings go through one prefix scan that hands each row
 * to a callback and stops at the first error. Storing compares clocks first, so a late or repeated
 * profile cannot replace a newer one. Reading is strict and fails on an unreadable value, while
 * storing overwrites such a value.
 */
#include "app/sync/store/profiles.h"

#include <optional>

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {

namespace {

// Both prefixes are eight characters long, and the queries below compare substr(k, 1, 8) with
// them. A prefix of another length would match no row unless its query changed too.
constexpr std::string_view kProfilePrefix = "profile:";
constexpr std::string_view kInviteePrefix = "invitee:";

// A stored value that does not read counts as no profile.
std::optional<Profile> read_stored_profile(std::string_view text) {
  auto profile = vorma::sync::read_profile(text);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

std::string profile_key(const vorma::sync::DeviceId& device) {
  return std::string(kProfilePrefix) + vorma::sync::to_string(device);
}

// (key, value) rows whose key begins with `prefix`.
template <class Each>
std::expected<void, std::string> each_with_prefix(database::Connection& conn,
                                                  std::string_view prefix, std::string_view step,
                                                  std::string_view sql, Each&& each) {
  // The prefix is bound as the only parameter, so `sql` must use ?1 for it and select the key as
  // column 0. Further columns are left for the callback to read from the row.
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  if (auto bound = stmt->bind_all(prefix); !bound) return sync_db_failure(step, bound.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(step, more.error());
    if (!*more) return {};
    auto key = stmt->get<std::string>(0);
    if (!key) return sync_db_failure(step, key.error());
    // An error from the callback ends the scan and is returned as it is, without `step` added.
    if (auto done = each(*stmt, *key); !done) return done;
  }
}

} // namespace

std::expected<std::map<vorma::sync::DeviceId, Profile>, std::string>
read_profiles(database::Connection& conn) {
  std::map<vorma::sync::DeviceId, Profile> profiles;
  // The map is returned only after every row has been read, so one bad row means an error and
  // never a partial map.
  VORMA_TRY(each_with_prefix(
      conn, kProfilePrefix, "read profiles",
      "SELECT k, v FROM sync_state WHERE substr(k, 1, 8) = ?1",
      [&](database::Statement& row, const std::string& key) -> std::expected<void, std::string> {
        auto device =
            vorma::sync::parse_device_id(std::string_view(key).substr(kProfilePrefix.size()));
        if (!device)
          return std::unexpected("sync: bad profile key " + key + ": " + device.error().text());
        auto value = row.get<std::string>(1);
        if (!value) return sync_db_failure("read profiles", value.error());
        auto profile = vorma::sync::read_profile(*value);
        if (!profile) return std::unexpected("sync: bad profile: " + profile.error().text());
        profiles.emplace(*device, std::move(*profile));
        return {};
      }));
  return profiles;
}

std::expected<bool, std::string> store_profile(database::Connection& conn,
                                               const vorma::sync::DeviceId& device,
                                               const Profile& profile) {
  // The incoming clock is parsed before the database is touched, so a malformed one leaves the
  // stored row alone.
  auto incoming = vorma::sync::parse_hlc(profile.hlc);
  if (!incoming) return std::unexpected("sync: bad profile hlc: " + incoming.error().text());
  const std::string key = profile_key(device);
  auto stored =
      database::query_value<std::string>(conn, "SELECT v FROM sync_state WHERE k = ?1", key);
  if (!stored) return sync_db_failure("read profiles", stored.error());
  if (*stored) {
    if (auto known = read_stored_profile(**stored)) {
      auto known_clock = vorma::sync::parse_hlc(known->hlc);
      // Equal clocks count as known, which makes storing the same profile twice harmless. With
      // wall 100, counter 5, node 1 stored, 100/4/9 is dropped and 100/5/2 is written. A stored
      // clock that does not parse falls through to the write.
      if (known_clock && *known_clock >= *incoming) return false;
    }
  }
  VORMA_TRY(write_sync_state(conn, key, vorma::sync::write_profile(profile)));
  return true;
}

std::expected<std::string, std::string> profile_name(database::Connection& conn,
                                                     const vorma::sync::DeviceId& device,
                                                     std::string_view fallback) {
  // Reads every profile to find one name, so an unreadable profile of a different device fails
  // this call too. For several names, read the map once and look them up there.
  VORMA_ASSIGN_OR_RETURN(auto profiles, read_profiles(conn));
  return profile_name(profiles, device, fallback);
}

std::string profile_name(const std::map<vorma::sync::DeviceId, Profile>& profiles,
                         const vorma::sync::DeviceId& device, std::string_view fallback) {
  auto it = profiles.find(device);
  if (it == profiles.end() || it->second.name.empty()) return std::string(fallback);
  return it->second.name;
}

std::expected<std::vector<vorma::sync::DeviceId>, std::string>
read_invitees(database::Connection& conn) {
  std::vector<vorma::sync::DeviceId> invitees;
  // The key alone names the device; the row's value is not selected.
  VORMA_TRY(each_with_prefix(
      conn, kInviteePrefix, "read owed meetings",
      "SELECT k FROM sync_state WHERE substr(k, 1, 8) = ?1",
      [&](database::Statement&, const std::string& key) -> std::expected<void, std::string> {
        auto device =
            vorma::sync::parse_device_id(std::string_view(key).substr(kInviteePrefix.size()));
        if (!device)
          return std::unexpected("sync: bad invitee key " + key + ": " + device.error().text());
        invitees.push_back(*device);
        return {};
      }));
  return invitees;
}

} // namespace vorma::app::sync
