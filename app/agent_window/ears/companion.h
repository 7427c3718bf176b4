// The listener the assistant host's hold-to-talk uses outside a meeting: the
// assistant windows' live ear (found on the handle once the windows'
// controller attached), behind the gate of the assistant's switch.
//
//   auto host = AssistantHost::create(dictation, switches, make_windows,
//                                     agent_window::make_companion_listener(app));
#pragma once

#include <memory>

#include "app/agent_window/assistant_host.h"

namespace vorma::app::agent_window {

// The handle must outlive the listener (the application state holds it).
std::shared_ptr<CompanionListener> make_companion_listener(AppHandle& app);

} // namespace vorma::app::agent_window
