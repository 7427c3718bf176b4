/*
 * Maps each status state and device kind to a fixed text, with a fallback after each switch.
 */
#include "app/sync/status/sync_status.h"

namespace vorma::app::sync {

std::string_view status_state_name(StatusState state) {
  switch (state) {
  case StatusState::Disabled: return "disabled";
  case StatusState::Off: return "off";
  case StatusState::Idle: return "idle";
  case StatusState::Syncing: return "syncing";
  case StatusState::Waiting: return "waiting";
  case StatusState::Error: return "error";
  case StatusState::Stopped: return "stopped";
  case StatusState::FinishingSetup: return "finishingSetup";
  }
  // Only a value outside the enumerators gets here; leaving out a default case lets compilers warn
  // about an unnamed new state.
  return "error";
}

std::string_view device_kind_name(DeviceKind kind) {
  switch (kind) {
  case DeviceKind::Mac: return "mac";
  case DeviceKind::Windows: return "windows";
  case DeviceKind::Phone: return "phone";
  }
  return "mac";
}

} // namespace vorma::app::sync
