// Calendar polling's start and its loop. The start is safe to call at any
// time and as often as wanted: it starts the one polling task when the
// registry has a connection and no task runs.
//
//   start_calendar_polling(app, registry, db, settings);   // "Calendar polling started"
#pragma once

#include <memory>

#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"

namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::calendar {

void start_calendar_polling(AppHandle& app, const std::shared_ptr<ProviderRegistry>& registry,
                            const std::shared_ptr<database::DbPool>& db,
                            const std::shared_ptr<settings::SettingsStore>& settings);

} // namespace vorma::app::calendar
