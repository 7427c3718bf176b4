// The main window's and the desktop's part of a settings change: start at
// login follows `launchAtLogin`, and the front end hears the theme that
// `colorSchemePreference` now resolves to.
//
//   on_window_settings_changed(app, previous, current);  // from the change listener
#pragma once

#include "app/settings/settings_commands.h"

namespace vorma::app {
class AppHandle;
namespace settings {
struct Settings;
}
} // namespace vorma::app

namespace vorma::app::boot {

// When `launchAtLogin` changed, applies it to the start-at-login entry (in
// the call). When `colorSchemePreference` changed, emits `theme:resolved`
// with "light" or "dark"; for "system" the main window's theme, else what
// `desktop` states.
void on_window_settings_changed(
    AppHandle& app, const settings::Settings& previous, const settings::Settings& current,
    const settings::DesktopDarkProbe& desktop = settings::desktop_prefers_dark);

} // namespace vorma::app::boot
