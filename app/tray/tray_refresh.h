// Keeping the tray icon in step with the application: the icon made once at
// start-up, then its menu rebuilt and its image re-chosen whenever something
// they show changes. Menus are built off the UI thread (they read the
// library) and installed on it.
//
//   register_tray(app);                          // once, before anything reports a status
//   Status made = create_main_tray(app);         // start-up
//   refresh_tray_menu(app);                      // the assistant, the settings, the updater
//   install_tray_menu(app, EngineStatus::Ready); // a status change
#pragma once

#include <memory>

#include "app/database/neighbours.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::tray {

class TrayTracker;

// Registers the tray's record (keeping one registered earlier) and the hook
// through which the library's change broadcast reads and rebuilds the menu.
// Answers the registered record.
std::shared_ptr<TrayTracker> register_tray(AppHandle& app);

// Builds the icon "main" from the record's status: the menu, the icon variant
// (stored), its image, the tool-tip "vorma", and `on_tray_menu_event` as the
// menu handler. The shell's refusal is returned.
Status create_main_tray(AppHandle& app);

// Rebuilds the menu for the status in the tray's record and installs it.
void refresh_tray_menu(AppHandle& app);

// Rebuilds the menu for `status` and installs it on the icon through the UI
// queue. Called on the UI thread, the build moves to the blocking pool. Does
// nothing before the icon exists.
void install_tray_menu(AppHandle& app, database::EngineStatus status);

// Re-chooses the icon variant for `status`; when it differs from the stored
// one, stores it and puts its image on the icon.
void refresh_tray_state(AppHandle& app, database::EngineStatus status);

} // namespace vorma::app::tray
