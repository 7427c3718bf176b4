// The settings a recording session starts with, read from the current
// snapshot at every start (the defaults while no application state exists:
// the system's default devices, audio recorded, no split tracks, both boosts
// on, no voice-activity floor, no tier check).
//
//   SessionSettings settings = read_session_settings(app);
//   if (settings.tier && *settings.tier != loaded_tier) refuse();
#pragma once

#include <optional>
#include <string>

#include "app/settings/settings_basics.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::engine {

struct SessionSettings {
  float vad_min_rms = 0.0f;
  std::optional<std::string> selected_mic;
  std::optional<std::string> system_output;
  bool record_audio = true;
  bool split_tracks = false;
  bool vocabulary_boost = true;
  bool speaker_name_boost = true;
  // None: no tier check.
  std::optional<settings::AsrModelVersion> tier;
};

// From `state`'s current settings; the defaults (with an error line) when
// there is no state or it has no settings.
SessionSettings read_session_settings(const AppState* state);

} // namespace vorma::app::engine
