// Everything the assistant's windows, voice and listening share for the life
// of the program, held by the windows' controller and found on the
// application handle by the presence worker, the engine's tap and the tasks.
//
//   auto parts = window_parts(app);   // null before the controller attached
//   if (parts && parts->bubble->shown) ...
#pragma once

#include <memory>

#include "app/agent_window/listening_state.h"
#include "app/agent_window/voice/runtime.h"
#include "app/agent_window/window/bubble.h"
#include "app/agent_window/window/ear_state.h"
#include "app/agent_window/window/presence_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

struct WindowParts {
  std::shared_ptr<TurnCore> core;
  std::shared_ptr<EarState> ear = std::make_shared<EarState>();
  std::shared_ptr<BubbleState> bubble = std::make_shared<BubbleState>();
  std::shared_ptr<PresenceFlags> presence = std::make_shared<PresenceFlags>();
  std::shared_ptr<VoiceRuntime> voice = std::make_shared<VoiceRuntime>();
  std::shared_ptr<Listening> listening = make_listening();
};

// The parts registered on the handle, or null.
std::shared_ptr<WindowParts> window_parts(const AppHandle& app);

} // namespace vorma::app::agent_window
