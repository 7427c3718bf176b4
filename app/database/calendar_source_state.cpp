/*
 * Each call here returns the error "not built yet" and ignores its arguments, so nothing is read
 * or stored. Callers get a failure, not an empty list or an absent cursor.
 */
#include "app/database/calendar_source_state.h"

// Placeholder bodies until the source-state rows are built.
namespace vorma::app::database {

Result<std::vector<CalendarSource>> list_connection_calendars(DbPool&, std::string_view) {
  return fail("not built yet");
}
Result<std::optional<std::string>> read_sync_cursor(DbPool&, std::string_view, std::string_view) {
  return fail("not built yet");
}
Status record_calendar_source_sync(DbPool&, std::string_view, std::string_view,
                                   const std::optional<std::string>&, double, bool) {
  return fail("not built yet");
}
Result<std::vector<std::string>> set_calendar_selected(DbPool&, std::string_view, std::string_view,
                                                       bool) {
  return fail("not built yet");
}

} // namespace vorma::app::database
