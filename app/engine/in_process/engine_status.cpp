#include "app/engine/in_process/engine_status.h"

#include "app/frame/app_handle.h"
#include "app/tray/tray_refresh.h"
#include "app/tray/tray_tracker.h"

namespace vorma::app::engine {

void set_engine_status(AppHandle& app, database::EngineStatus status) {
  auto tracker = app.managed<tray::TrayTracker>();
  if (!tracker || !tracker->store_engine_status(status)) return;
  // The image first, then the menu, both built here so that no caller waits
  // on the UI thread.
  tray::refresh_tray_state(app, status);
  tray::install_tray_menu(app, status);
}

database::EngineStatus engine_status_of(const AppHandle& app) {
  auto tracker = app.managed<tray::TrayTracker>();
  return tracker ? tracker->engine_status() : database::EngineStatus::StartingUp;
}

} // namespace vorma::app::engine
