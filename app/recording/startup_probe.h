// The start-up decision: once the program is up (and after an import batch),
// a call app that already holds the microphone gets the call prompt, since
// the microphone monitor only acts on apps that arrive after its baseline.
//
//   startup_call_probe(app, probe_capture_sessions(mic_detection(app), 3));
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/recording/mic_users.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::recording {

void startup_call_probe(AppHandle& app, const std::optional<CaptureUsers>& probe);

// Starts the call prompt for `new_apps` as a task of its own; returns at once.
void raise_call_prompt(AppHandle& app, std::string display_name, std::string key,
                       AppSummary summary, AppSet new_apps);

// `autoStopGracePeriod` in seconds; 1 without settings.
std::uint32_t auto_stop_grace_seconds(AppHandle& app);

} // namespace vorma::app::recording
