#include "app/tray/tray_refresh.h"

namespace vorma::app::tray {

// Until the tray menu follows the application's state, there is nothing to refresh.
void refresh_tray_menu(AppHandle& /*app*/) {}

} // namespace vorma::app::tray
