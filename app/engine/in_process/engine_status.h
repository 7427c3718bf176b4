// The engine's status as the tray shows it (0 not loaded, 1 loading, 2 ready,
// 3 recording), kept in the tray's record. A change rebuilds the tray menu,
// whose entries depend on it, and wakes whoever waits for the status.
//
//   set_engine_status(app, database::EngineStatus::Ready);
//   if (engine_status_of(app) == database::EngineStatus::StartingUp) ...
#pragma once

#include "app/database/neighbours.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Stores `status` when it differs from the kept one and then, outside the
// record's lock, refreshes the tray's menu and icon. Does nothing while no
// tray record is registered.
void set_engine_status(AppHandle& app, database::EngineStatus status);

// The kept status; not loaded while no tray record is registered.
database::EngineStatus engine_status_of(const AppHandle& app);

} // namespace vorma::app::engine
