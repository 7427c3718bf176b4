// Start-up of dictation: registers on the application handle what the other
// modules reach dictation through (the engine's driver host, the recording
// side's hooks, the idle manager's busy flags, the listen-session seam), gives
// the assistant its view of dictation, and joins the exit's stop.
//
//   auto view = register_dictation_services(app);   // before the state is built
//   attach_dictation_shutdown(app, *state);          // once it is
#pragma once

#include <memory>

namespace vorma::app {
class AppHandle;
struct AppState;
class AssistantDictationView;
} // namespace vorma::app

namespace vorma::app::dictation {

// Registers the services; gives the assistant's dictation view, which
// refuses "vorma is dictating right now." while a dictation is on.
std::shared_ptr<AssistantDictationView> register_dictation_services(AppHandle& app);

// The exit's dictation step: closes the listen queue for good and ends the driver.
void attach_dictation_shutdown(AppHandle& app, AppState& state);

} // namespace vorma::app::dictation
