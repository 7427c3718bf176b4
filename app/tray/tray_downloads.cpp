#include "app/tray/tray_downloads.h"

#include <algorithm>

#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "app/tray/tray_refresh.h"

namespace vorma::app::tray {

namespace {

// The packs the tier records with: the first batch's choice.
std::vector<ModelKind> speech_kinds(const AppState& state) {
  std::vector<ModelKind> kinds;
  if (!state.settings || !state.downloads) return kinds;
  const BatchPlan plan =
      plan_first_batch(state.downloads->catalogue(), state.settings->snapshot()->asr_model_version);
  for (const ModelPack& pack : plan.chosen)
    kinds.push_back(pack.kind);
  return kinds;
}

} // namespace

SpeechModels speech_models_of(const DownloadState& state,
                              const std::vector<ModelKind>& speech_kinds) {
  const auto any = [&](auto&& test) {
    return std::any_of(speech_kinds.begin(), speech_kinds.end(), [&](ModelKind kind) {
      const auto it = state.models.find(kind);
      return it != state.models.end() && test(it->second.status);
    });
  };
  if (any([](PackStatus s) { return s == PackStatus::Downloading || s == PackStatus::Extracting; }))
    return SpeechModels::Downloading;
  if (any([](PackStatus s) { return s == PackStatus::Failed; })) return SpeechModels::Missing;
  return SpeechModels::NothingToTell;
}

SpeechModels speech_models_now(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->downloads) return SpeechModels::NothingToTell;
  return speech_models_of(state->downloads->state()->snapshot(), speech_kinds(*state));
}

void follow_download_state(AppHandle& app, const DownloadState& published) {
  auto tracker = app.managed<TrayTracker>();
  auto state = app.state();
  if (!tracker || !state) return;
  if (!tracker->exchange_speech_models(speech_models_of(published, speech_kinds(*state)))) return;
  // The build reads the download state and the library: not under the lock
  // the publisher may hold, so never on this thread. Once shut down it is
  // refused: an exiting program needs no new menu.
  app.runtime().try_spawn_blocking([&app] { refresh_tray_menu(app); });
}

} // namespace vorma::app::tray
