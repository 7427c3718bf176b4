// One summary of sync on this computer, built fresh by every computation:
// the state, the group's devices, what is moving, what is stuck and what
// failed, the notices and the pairing in progress. The front end sees it as
// the status view (`status_view_json`).
//
//   SyncStatus status = compute_status(core);
//   if (status.state == StatusState::Error) show(status.problem);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/pairing/pairing_slot.h"

namespace vorma::app::sync {

enum class StatusState : std::uint8_t {
  Disabled, // never computed here; the view can carry it
  Off,
  Idle,
  Syncing,
  Waiting,
  Error,
  Stopped,
  FinishingSetup,
};

// "disabled", "off", "idle", "syncing", "waiting", "error", "stopped", "finishingSetup".
std::string_view status_state_name(StatusState state);

enum class DeviceKind : std::uint8_t { Mac, Windows, Phone };

// "mac", "windows", "phone".
std::string_view device_kind_name(DeviceKind kind);

struct DeviceEntry {
  std::string id{};   // 32 lowercase hex characters
  std::string name{}; // from the stored profile; empty without one
  DeviceKind kind = DeviceKind::Mac;
  bool is_this_device = false;
  // Another computer that has not yet published a usable profile.
  bool finishing_setup = false;
  std::optional<std::string> added_by{}; // hex id of the device that added it
  std::optional<std::string> added_by_name{};
  friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
};

struct SendingInfo {
  std::uint32_t count = 0; // owed meetings, saturated
  std::string to{};        // the peer's display name
  friend bool operator==(const SendingInfo&, const SendingInfo&) = default;
};

inline constexpr std::string_view kStatusFailedText = "Something went wrong with sync. Try again.";

struct SyncStatus {
  StatusState state = StatusState::Off;
  std::vector<DeviceEntry> devices{};
  std::optional<std::string> waiting_on{};
  std::optional<std::string> problem{};
  std::vector<std::string> problems{};
  std::vector<std::string> notices{};
  std::uint64_t held = 0;
  std::optional<SendingInfo> sending{};
  std::optional<std::string> receiving_from{};
  std::string device_name{};
  // The slot's view with the offer's label and code grouped for reading.
  PairingView pairing{};
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

} // namespace vorma::app::sync
