// Turning sync on: this computer founds a new group of which it is the
// first and only member, under the name the user entered (or its host name).
//
//   auto started = turn_on(core, "Anna's laptop");   // then the tick starts its work
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorma::app::sync {

class SyncCore;
struct SyncEngine;

inline constexpr std::size_t kDeviceNameMaxChars = 64;

// The entered name trimmed of white space, or the trimmed default when that
// leaves nothing; at most 64 characters.
std::string choose_device_name(std::string_view entered, std::string_view fallback);

// Under the engine lock: "sync: already on" in a group, else founds one.
std::expected<void, std::string> turn_on_sync(SyncEngine& engine, const std::string& device_name);

// Opens the engine making the device secret on first use ("Sync isn't ready
// yet." when none opens), founds the group, wakes the scheduler on success
// and always refreshes the status.
std::expected<void, std::string> turn_on(SyncCore& core, std::string_view entered_name);

} // namespace vorma::app::sync
