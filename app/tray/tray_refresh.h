// Rebuilds the tray menu from the current tray state and installs it on the
// icon, on the UI thread. Called when the assistant's presence or settings
// change and when the updater has staged an installer.
//
//   refresh_tray_menu(app);
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::tray {

void refresh_tray_menu(AppHandle& app);

} // namespace vorma::app::tray
