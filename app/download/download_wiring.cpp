/*
 * Turns the application's settings into the small value structs that the download manager and the
 * models-ready listener take. The overloads on plain settings do the copying. Those on the
 * application handle fetch one snapshot, evaluate the caller's predicate against it and delegate.
 * The installed check stands apart: it looks at the disk, not at settings.
 */
#include "app/download/download_wiring.h"

#include <algorithm>

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app {

namespace {

std::shared_ptr<const settings::Settings> current_settings(AppHandle& app) {
  auto state = app.state();
  // Start-up may ask before registration, so a missing state and a state without settings both
  // give null.
  if (!state || !state->settings) return nullptr;
  return state->settings->snapshot();
}

} // namespace

// The voice pack needs its own switch and the experimental assistant; either one off makes it
// unwanted.
DownloadSettingsView download_settings_view(const settings::Settings& settings,
                                            bool local_llm_wanted) {
  return {.onboarding_completed = settings.onboarding_completed,
          .tier = settings.asr_model_version,
          .local_llm_wanted = local_llm_wanted,
          .voice_pack_wanted = settings.agent_voice_pack_wanted && settings.experimental.assistant};
}

ModelsReadySettings models_ready_settings(const settings::Settings& settings,
                                          bool local_llm_wanted) {
  return {.tier = settings.asr_model_version,
          .local_llm_wanted = local_llm_wanted,
          .warm_policy = settings.warm_policy.llm};
}

std::optional<DownloadSettingsView> download_settings_view(AppHandle& app,
                                                           const LocalLlmWanted& wanted) {
  auto now = current_settings(app);
  if (!now) return std::nullopt;
  // An empty std::function throws when called, so testing `wanted` first makes a missing predicate
  // count as false.
  return download_settings_view(*now, wanted && wanted(*now));
}

std::optional<ModelsReadySettings> models_ready_settings(AppHandle& app,
                                                         const LocalLlmWanted& wanted) {
  auto now = current_settings(app);
  if (!now) return std::nullopt;
  return models_ready_settings(*now, wanted && wanted(*now));
}

bool local_model_installed(const DownloadManager& downloads) {
  const auto& catalogue = downloads.catalogue();
  // One installed pack of the kind is enough; the server and the model are then required together.
  auto installed = [&](ModelKind kind) {
    return std::any_of(catalogue.begin(), catalogue.end(), [&](const ModelPack& pack) {
      return pack.kind == kind && is_pack_installed(pack, downloads.models_root());
    });
  };
  return installed(ModelKind::LlmServer) && installed(ModelKind::LlmModel);
}

} // namespace vorma::app
