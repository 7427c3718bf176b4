// Asking for the assistant's ear to come up: the tray's "Show assistant" and a
// card that proposes the assistant both hand the request over and return at
// once; the ear is shown only while the agent window is switched on.
//
//   agent_window::presence_show(app, /*focus=*/true);   // the tray
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Queues a "show" request; when it runs and `agentWindowEnabled` is on, the
// assistant's windows show the ear, with the keyboard focus when `focus` is
// set. Does nothing before the application state exists.
void presence_show(AppHandle& app, bool focus);

} // namespace vorma::app::agent_window
