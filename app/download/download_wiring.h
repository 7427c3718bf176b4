// What the download manager and the models-ready listener read of the live
// settings and the models folder, for start-up to build their hooks from.
//
//   hooks.settings = [&app, wanted] { return download_settings_view(app, wanted); };
//   bool present = local_model_installed(*state->downloads);
#pragma once

#include <functional>
#include <optional>

#include "app/download/download_manager.h"
#include "app/download/models_ready_listener.h"

namespace vorma::app {

class AppHandle;
namespace settings {
struct Settings;
}

// Whether this computer can run the built-in local model and some consumer in
// `settings` uses it.
using LocalLlmWanted = std::function<bool(const settings::Settings&)>;

DownloadSettingsView download_settings_view(const settings::Settings& settings,
                                            bool local_llm_wanted);
ModelsReadySettings models_ready_settings(const settings::Settings& settings,
                                          bool local_llm_wanted);

// The same from the registered application state's current settings; nothing
// while the state (or its settings) is not registered.
std::optional<DownloadSettingsView> download_settings_view(AppHandle& app,
                                                           const LocalLlmWanted& wanted);
std::optional<ModelsReadySettings> models_ready_settings(AppHandle& app,
                                                         const LocalLlmWanted& wanted);

// Both local-model packs (server and weights) are installed.
bool local_model_installed(const DownloadManager& downloads);

} // namespace vorma::app
