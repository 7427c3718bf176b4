/*
 * Answers the calendar connection calls without touching the pool or any other argument. Listing
 * succeeds with an empty vector, and the other calls return the error "not built yet".
 */
#include "app/database/calendar_connections.h"

namespace vorma::app::database {

Result<std::vector<CalendarConnection>> list_calendar_connections(DbPool&) { return {}; }
Result<CalendarConnection> insert_calendar_connection(DbPool&, std::string_view, std::string_view,
                                                      std::optional<std::string_view>,
                                                      std::optional<std::string_view>) {
  return fail("not built yet");
}
Status mark_connection_reconnected(DbPool&, std::string_view, std::optional<std::string_view>) {
  return fail("not built yet");
}
// The result is an error and not an empty optional, so a caller can tell it apart from a
// connection that was looked for and not found.
Result<std::optional<CalendarConnection>> fetch_calendar_connection(DbPool&, std::string_view) {
  return fail("not built yet");
}
Result<std::optional<CalendarConnection>> find_connection_by_account(DbPool&, std::string_view,
                                                                     std::string_view) {
  return fail("not built yet");
}
Status update_connection_status_row(DbPool&, std::string_view, std::string_view) {
  return fail("not built yet");
}
Result<DisconnectOutcome> delete_calendar_connection(DbPool&, std::string_view) {
  return fail("not built yet");
}

} // namespace vorma::app::database
