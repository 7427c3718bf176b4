// What the tray tells of the speech models' download: read from a published
// download state for the speech packs of the chosen tier, and the menu
// rebuilt whenever that reading changes, so that a menu still starting up says
// the models are downloading, or missing, instead of only "starting up".
//
//   hooks.emit = [&app](const DownloadState& s) { emit(s); follow_download_state(app, s); };
//   in.speech_models = speech_models_now(app);
#pragma once

#include <vector>

#include "app/tray/tray_tracker.h"

namespace vorma::app {
class AppHandle;
struct DownloadState;
enum class ModelKind : std::uint8_t;
} // namespace vorma::app

namespace vorma::app::tray {

// Downloading while one of `speech_kinds` is being downloaded or extracted,
// else Missing while one of them is failed, else nothing to tell.
SpeechModels speech_models_of(const DownloadState& state,
                              const std::vector<ModelKind>& speech_kinds);

// The same for the application's download state and current tier; nothing to
// tell before the state, its settings or its downloads exist. Takes the
// download state's lock.
SpeechModels speech_models_now(AppHandle& app);

// Called with every published download state (perhaps under the state's
// lock): when what it says of the speech models changed, the menu is rebuilt
// on the blocking pool.
void follow_download_state(AppHandle& app, const DownloadState& state);

} // namespace vorma::app::tray
