// The built-in local model's part of start-up: whether the model is wanted
// (some consumer uses it and this computer can run it), the start-up pre-warm,
// and what the models-ready listener does with a batch of newly installed
// packs (the local model, the assistant's voice pack, the engine reload).
//
//   hooks.settings = [&app, wanted = local_llm_wanted(state.capabilities)] { ... };
//   prewarm_local_model(app, state);
//   auto listener = spawn_download_listeners(subscription, models_ready_context(app, caps));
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

// The listener's hooks over the registered application state, each read when
// a batch arrives: the engine reload, the settings (with `device` deciding
// whether the local model can run), the installed local-model packs, the two
// local-model hooks and the assistant's voice-pack notice.
ModelsReadyContext models_ready_context(AppHandle& app, const device::DeviceCapabilities& device);

// The assistant hears that its voice pack arrived: when it is on, the pack's
// folder is looked up and the ear's look refreshed (it shows whether speech
// has a pack); nothing is kept. Nothing while it is off.
void notify_voice_pack_installed(AppHandle& app);

} // namespace vorma::app::boot
