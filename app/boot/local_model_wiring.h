// The built-in local model's part of start-up: whether the model is wanted
// (some consumer uses it and this computer can run it), the start-up pre-warm,
// and the download listener's two local-model hooks.
//
//   hooks.settings = [&app, wanted = local_llm_wanted(state.capabilities)] { ... };
//   prewarm_local_model(app, state);
//   fill_local_model_hooks(context, app);
#pragma once

#include "app/download/download_wiring.h"
#include "app/download/models_ready_listener.h"

namespace vorma::app {
class AppHandle;
struct AppState;
namespace device {
struct DeviceCapabilities;
}
} // namespace vorma::app

namespace vorma::app::boot {

// `uses_local_llm` for the settings, and `device` can run the model.
LocalLlmWanted local_llm_wanted(const device::DeviceCapabilities& device);

// Starts the server now when the current settings want the model, their
// policy is "preWarm" and this computer can run it.
void prewarm_local_model(AppHandle& app, const AppState& state);

// `start_local_model_server` kicks the server for a download;
// `local_model_ready` tells the front end "Model ready".
void fill_local_model_hooks(ModelsReadyContext& context, AppHandle& app);

} // namespace vorma::app::boot
