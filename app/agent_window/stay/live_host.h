// The presence worker's reason job in the program: the snapshot read from
// the settings, the windows and the assistant, and the host whose actions
// are the windows' own (window/presence.h). Also the 15-second tick.
//
//   run_reason_job(app, PresenceReason::Boot);   // on the thread "agent-stay"
//   start_presence_ticker(app);
#pragma once

#include <chrono>

#include "app/agent_window/presence_worker.h"
#include "app/agent_window/stay/decide.h"

namespace vorma::app::agent_window {

struct WindowParts;

inline constexpr std::chrono::seconds kPresenceTick{15};

PresenceSnapshot gather_presence(AppHandle& app, WindowParts& parts);

// Decides and applies `reason`; does nothing before the application state
// and the windows' parts exist.
void run_reason_job(AppHandle& app, PresenceReason reason);

// Sends `Tick` every 15 seconds, measured from the end of each send, for as
// long as the runtime runs.
void start_presence_ticker(AppHandle& app);

} // namespace vorma::app::agent_window
