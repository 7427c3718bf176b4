// Where a meeting or dictation came from, for the library's views, and the
// short identity of this computer and its group for a problem report. None
// of these fails towards its caller: with sync off they answer nothing, and
// database errors are logged at info level and answered with nothing.
//
//   auto name = meeting_synced_from(core, meeting_id);   // "Anna's laptop"
//   auto names = dictations_synced_from(core, ids);      // id -> device name
//   auto ids = sync_fingerprint(core);                   // {"1a2b3c4d", "9f8e7d6c"}
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/sync/store/profiles.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::sync {

class SyncCore;

// The display name of the device an item's origin names: none for this
// device's own items; "another computer" for an unreadable origin or a
// device without a profile name that holds more than white space.
std::optional<std::string> origin_device_name(std::string_view origin,
                                              const std::map<vorma::sync::DeviceId, Profile>& profiles,
                                              const vorma::sync::DeviceId& self);

std::optional<std::string> meeting_synced_from(SyncCore& core, std::string_view meeting_id);

// Only dictations that came from other devices; a repeated id keeps its last name.
std::map<std::string, std::string> dictations_synced_from(SyncCore& core,
                                                          std::span<const std::string> ids);

// The first 8 hex characters of the group id and of this device's id.
struct SyncFingerprint {
  std::string group;
  std::string device;
  bool operator==(const SyncFingerprint&) const = default;
};
std::optional<SyncFingerprint> sync_fingerprint(SyncCore& core);

} // namespace vorma::app::sync
