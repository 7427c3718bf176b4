// What the recording side asks of the assistant: telling the bubble which
// assistant answers once a meeting went live, and the stop hotkey. The other
// hooks keep their null forms until the after-meeting work exists.
//
//   register_assistant_recording_hooks(app);   // at start-up
#pragma once

#include "app/engine/persistence/recording_neighbours.h"

namespace vorma::app::agent_window {

class AssistantRecordingHooks final : public engine::RecordingAssistantHooks {
public:
  void resolve_agent_profile(AppHandle& app) override;
  void stop_assistant(AppHandle& app) override;
};

void register_assistant_recording_hooks(AppHandle& app);

} // namespace vorma::app::agent_window
