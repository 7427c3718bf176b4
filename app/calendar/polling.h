// Calendar polling's start and its loop. The start is safe to call at any
// time and as often as wanted: it starts the one polling task when the
// registry has a connection and no task runs.
//
//   start_calendar_polling(app, registry, db, settings);   // "Calendar polling started"
#pragma once

#include <atomic>
#include <memory>

#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"

namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::calendar {

// Starts the polling task unless the registry is empty ("Calendar polling
// skipped — no providers active on this build") or a task is running: sets
// the status's `polling`, checks the permission, spawns the loop on the
// runtime and logs "Calendar polling started". Returns without waiting for
// the loop; a task whose loop failed is replaced by a new one.
void start_calendar_polling(AppHandle& app, const std::shared_ptr<ProviderRegistry>& registry,
                            const std::shared_ptr<database::DbPool>& db,
                            const std::shared_ptr<settings::SettingsStore>& settings);

// The polling task's body. It holds no runtime worker while it waits between
// cycles, so nothing needs stopping at shutdown; `finished` turns true only
// when the loop has failed and runs no more cycles. Until the event sync is
// built it runs no cycle: the task stays running, idle, until the process ends.
void calendar_poll_loop(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                        std::shared_ptr<database::DbPool> db,
                        std::shared_ptr<settings::SettingsStore> settings,
                        std::shared_ptr<std::atomic<bool>> finished);

} // namespace vorma::app::calendar
