#include "app/agent_window/recording_hooks.h"

#include <memory>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/resolve.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::agent_window {

void AssistantRecordingHooks::resolve_agent_profile(AppHandle& app) {
  agent_window::resolve_agent_profile(app);
}

void AssistantRecordingHooks::stop_assistant(AppHandle& app) {
  auto state = app.state();
  if (state && state->assistant) state->assistant->stop_current_turn(app);
}

void register_assistant_recording_hooks(AppHandle& app) {
  app.manage<engine::RecordingAssistantHooks>(std::make_shared<AssistantRecordingHooks>());
}

} // namespace vorma::app::agent_window
