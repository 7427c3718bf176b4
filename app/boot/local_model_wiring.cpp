#include "app/boot/local_model_wiring.h"

#include "app/device_capabilities/device_capabilities.h"
#include "app/download/download_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/llm_server_kick.h"
#include "app/settings/local_llm_use.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"

namespace vorma::app::boot {

LocalLlmWanted local_llm_wanted(const device::DeviceCapabilities& device) {
  const bool supported = device::local_llm_supported(device);
  return [supported](const settings::Settings& settings) {
    return supported && settings::uses_local_llm(settings);
  };
}

void prewarm_local_model(AppHandle& app, const AppState& state) {
  if (!state.local_model || !state.settings) return;
  const auto settings = state.settings->snapshot();
  if (settings->warm_policy.llm != settings::LlmWarmPolicy::PreWarm) return;
  if (!local_llm_wanted(state.capabilities)(*settings)) return;
  llm::kick_llama_server(state.local_model, app, llm::KickReason::PreWarm);
}

void fill_local_model_hooks(ModelsReadyContext& context, AppHandle& app) {
  context.start_local_model_server = [&app] {
    if (const auto state = app.state())
      llm::kick_llama_server(state->local_model, app, llm::KickReason::Download);
  };
  context.local_model_ready = [&app] {
    emit_llm_model_progress(app, "complete", 1.0, "Model ready");
  };
}

} // namespace vorma::app::boot
