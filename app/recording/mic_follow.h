// Keeping a live recording on the right microphone: the user's explicit pick
// for this recording, else the call app's own microphone when asked for, else
// the saved microphone, else the system default. One follower thread per
// process re-decides after every change has settled for 2 seconds and
// switches the capture through `restart_backend`.
//
//   poke_mic_follow(app);   // the default source changed, a call app moved...
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recording/outlook.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

// Starts the follower once and tells it something may have changed.
void poke_mic_follow(AppHandle& app);
// Tells the follower the user made an explicit choice (no settling wait).
void notify_mic_choice(AppHandle& app);

struct MicDecision {
  enum class Kind : std::uint8_t { Leave, SystemDefault, Device };
  Kind kind = Kind::Leave;
  std::string device; // Device only
  bool operator==(const MicDecision&) const = default;
};

struct MicDecisionInputs {
  std::optional<std::string> selected_mic; // selectedMicDeviceUID
  bool use_call_app_mic = false;
  // The explicit choice for this recording: absent none; present with
  // nothing: "automatic".
  std::optional<std::optional<std::string>> explicit_choice;
  bool hold = false;
  // The bound app of the recording's link, when it is bound.
  std::optional<AppIndex> bound_app;
  bool bound_app_present = false;
  std::optional<std::string> bound_app_endpoint;
  bool bound_endpoint_listed = false; // the endpoint is in the microphone list
};

MicDecision desired_mic(const MicDecisionInputs& inputs);

// The microphone a recording starts with when it must differ from the saved
// one: the bound app's own endpoint under `useCallAppMic`; else nothing.
std::optional<std::string> start_mic_for(AppHandle& app, std::optional<AppIndex> bound_app);

// The outlook's "mic" and "systemOutput" chips.
void fill_device_chips(AppHandle& app, LiveOutlook& live);

} // namespace vorma::app::recording
