#include "app/calendar/polling.h"

namespace vorma::app::calendar {

void start_calendar_polling(AppHandle&, const std::shared_ptr<ProviderRegistry>&,
                            const std::shared_ptr<database::DbPool>&,
                            const std::shared_ptr<settings::SettingsStore>&) {}

} // namespace vorma::app::calendar
