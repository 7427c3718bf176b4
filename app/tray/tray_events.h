// What the tray's menu items do, and the small actions they share with the
// rest of the program: opening the settings at a section, switching the
// assistant's two settings, and telling the windows that a settings change
// could not be applied or saved.
//
//   on_tray_menu_event(app, "record-event:" + meeting_id);   // on the UI thread
//   navigate_settings(app, "Help");
//   store.add_problem_listener([&app](const std::string& m) {
//     report_settings_persist_failure(app, m);
//   });
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct SettingsChange;
}

namespace vorma::app::tray {

// Runs the chosen item, on the UI thread. Work that reads the library, starts
// or stops a recording or writes the settings goes to the blocking pool;
// copying and opening the call link run as tasks. Every step acts on the
// state at the time of the click. An unknown id does nothing.
void on_tray_menu_event(AppHandle& app, std::string_view item_id);

// Brings the main window up and sends `settings:navigate` to every window
// with the section's name, or null for none.
void navigate_settings(AppHandle& app, std::optional<std::string> section);

// Flip `agentWindowEnabled` or `agentWindowKeepOnScreen` through the settings
// update path (the flip is taken under its lock, so two quick clicks are two
// flips) and send `settings:changed`. Failures also reach the failure
// notifier; "App state unavailable" before the state exists.
Result<settings::SettingsChange> toggle_assistant_window(AppHandle& app);
Result<settings::SettingsChange> toggle_keep_assistant_on_screen(AppHandle& app);

// The settings store's failure notifier: `settings:persist-failed` to every
// window with the text as the store gives it. The page shows a refusal or a
// notice as it stands and gives its disk advice for a failed write, which it
// knows by the write error's forms (SettingsStore::persist_settings).
void report_settings_persist_failure(AppHandle& app, const std::string& message);

} // namespace vorma::app::tray
