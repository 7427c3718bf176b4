// Hands a request the latch heard to the assistant as an after-meeting
// question from the user's microphone, through the assistant's on/off gate,
// and runs the admission to completion on the calling thread. A refusal is
// logged and shown on the bubble as an "agent:error".
//
//   latch_admit(app, profile, "What did we agree on the budget?");
#pragma once

#include <string_view>

#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Does nothing while the application state or its assistant is not there.
void latch_admit(AppHandle& app, const settings::AgentProfile& profile, std::string_view text);

} // namespace vorma::app::agent_window
