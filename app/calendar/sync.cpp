#include "app/calendar/sync.h"

namespace vorma::app::calendar {

Result<SeedOutcome> seed_calendar_source_states(database::DbPool&, std::string_view,
                                                const std::vector<ProviderCalendar>&) {
  return SeedOutcome{};
}
void sync_now(AppHandle&, ProviderRegistry&, database::DbPool&, std::string_view) {}

} // namespace vorma::app::calendar
