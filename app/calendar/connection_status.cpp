#include "app/calendar/connection_status.h"

namespace vorma::app::calendar {

void emit_calendar_status(AppHandle&, const CalendarStatus&) {}
std::string set_connection_state(ProviderRegistry&, AppHandle&, CalendarErrorKind kind,
                                 std::string_view) {
  return std::string(calendar_error_message(kind));
}
void publish_connection_status(ProviderRegistry&, AppHandle&) {}
void update_connection_status(ProviderRegistry&, const ProviderEntry&, database::DbPool&,
                              const CalendarError&) {}
CalendarPermission eventkit_permission_state(ProviderRegistry&) { return CalendarPermission::Denied; }
void check_calendar_permission(ProviderRegistry&, AppHandle&) {}

} // namespace vorma::app::calendar
