/*
 * Decides when the local model's server is started and builds the callbacks that run once models
 * are ready. The test for wanting the local model, device support together with the settings, is
 * shared by prewarming and the models-ready settings. The callbacks hold the app by reference, so
 * it must outlive them, and those that need its state fetch it at each call.
 */
#include "app/boot/local_model_wiring.h"

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/speech_synthesizer_factory.h"
#include "app/device_capabilities/device_capabilities.h"
#include "app/download/download_state.h"
#include "app/download/engine_reload.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/llm_server_kick.h"
#include "app/settings/local_llm_use.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kListenerTarget = "vorma_app::download::listeners";
} // namespace

LocalLlmWanted local_llm_wanted(const device::DeviceCapabilities& device) {
  // Support is worked out once and captured by value, so the returned function does not depend on
  // `device` living on.
  const bool supported = device::local_llm_supported(device);
  return [supported](const settings::Settings& settings) {
    return supported && settings::uses_local_llm(settings);
  };
}

void prewarm_local_model(AppHandle& app, const AppState& state) {
  if (!state.local_model || !state.settings) return;
  const auto settings = state.settings->snapshot();
  if (settings->warm_policy.llm != settings::LlmWarmPolicy::PreWarm) return;
  // The PreWarm policy alone is not enough: an unsupported device, or settings that do not use the
  // local model, start nothing.
  if (!local_llm_wanted(state.capabilities)(*settings)) return;
  llm::kick_llama_server(state.local_model, app, llm::KickReason::PreWarm);
}

void fill_local_model_hooks(ModelsReadyContext& context, AppHandle& app) {
  context.start_local_model_server = [&app] {
    // Without app state nothing is started. The warm policy is not consulted here, unlike in
    // prewarm_local_model.
    if (const auto state = app.state())
      llm::kick_llama_server(state->local_model, app, llm::KickReason::Download);
  };
  context.local_model_ready = [&app] {
    emit_llm_model_progress(app, "complete", 1.0, "Model ready");
  };
}

ModelsReadyContext models_ready_context(AppHandle& app, const device::DeviceCapabilities& device) {
  ModelsReadyContext context;
  context.reload = [&app] { return app_reload_context(app); };
  context.settings = [&app, wanted = local_llm_wanted(device)] {
    return models_ready_settings(app, wanted);
  };
  context.local_model_present = [&app] {
    const auto state = app.state();
    // Missing state or downloads count as the model not being present.
    return state && state->downloads && local_model_installed(*state->downloads);
  };
  fill_local_model_hooks(context, app);
  context.voice_pack_installed = [&app] { notify_voice_pack_installed(app); };
  return context;
}

void notify_voice_pack_installed(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->assistant || !state->assistant->enabled() || !state->downloads) return;
  if (const auto folder = voice_pack_dir(state->downloads->models_root()))
    log::info(kListenerTarget, "Voice pack installed at {}", folder->string());
  // Runs even when no voice pack folder is found; the folder only decides whether the line above
  // is logged.
  state->assistant->refresh_ear_look(app);
}

} // namespace vorma::app::boot
