// The assistant windows' start-up, once the application state is registered,
// and their part of every settings change.
//
//   agent_window::start_assistant_windows(app);     // in the start-up hook
#pragma once

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::agent_window {

// Does nothing in a build whose controller has no windows.
void start_assistant_windows(AppHandle& app);
void assistant_windows_follow_settings(AppHandle& app, const settings::Settings& previous,
                                       const settings::Settings& current);

} // namespace vorma::app::agent_window
