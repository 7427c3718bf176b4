// The `calendar_connection` rows: the one row mapper, insert, the reconnect
// mark, reads by id and by account, the status column, and deleting a
// connection with the scheduled meetings it brought in (annotated ones are
// kept as ended meetings).
//
//   VORMA_ASSIGN_OR_RETURN(auto row, insert_calendar_connection(db, id, "google", sub, email));
//   auto found = find_connection_by_account(db, "google", sub);   // none: a new account
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::calendar {

struct CalendarConnection {
  std::string id;
  std::string provider_kind;
  std::optional<std::string> account_id;
  std::optional<std::string> account_label;
  std::string status; // a connection state's name
  double created_at = 0;
  double updated_at = 0;
  std::optional<double> last_synced_at;
  bool operator==(const CalendarConnection&) const = default;
};

// Every row, oldest first. Errors: "Failed to prepare
// list_calendar_connections: {}", "Failed to query calendar connections: {}",
// "Failed to read calendar connection row: {}".
Result<std::vector<CalendarConnection>> list_calendar_connections(database::DbPool& db);

// A 'connected' row created and updated now, never synced. Error: "Failed to
// insert calendar connection: {}".
Result<CalendarConnection> insert_calendar_connection(
    database::DbPool& db, std::string_view id, std::string_view provider_kind,
    std::optional<std::string_view> account_id, std::optional<std::string_view> account_label);

// Back to 'connected', the label replaced when one is given, updated now. A
// missing row is not an error. Error: "Failed to mark calendar connection
// reconnected: {}".
Status mark_connection_reconnected(database::DbPool& db, std::string_view id,
                                   std::optional<std::string_view> account_label);

// Error for both: "Failed to read calendar connection: {}".
Result<std::optional<CalendarConnection>> fetch_calendar_connection(database::DbPool& db,
                                                                    std::string_view id);
Result<std::optional<CalendarConnection>> find_connection_by_account(database::DbPool& db,
                                                                     std::string_view provider_kind,
                                                                     std::string_view account_id);

// Stores a connection state's name in `status`, updated now; an id without a
// row changes nothing. Error: "Failed to update calendar connection status: {}".
Status update_connection_status_row(database::DbPool& db, std::string_view id,
                                    std::string_view state_name);

struct DisconnectOutcome {
  std::vector<std::string> deleted_meeting_ids; // scheduled rows removed, in the database's order
  std::uint64_t promoted = 0;                   // annotated scheduled rows kept as ended
};

// One transaction: annotated scheduled meetings of the connection become
// ended, the rest are deleted, then the row (its calendars go with it;
// recorded meetings keep their rows without the link). Errors: "Failed to
// begin delete_calendar_connection tx: {}", "Failed to promote annotated
// meetings on disconnect: {}", "Failed to delete scheduled meetings for
// connection: {}", "Failed to delete calendar connection: {}", "Failed to
// commit delete_calendar_connection: {}"; nothing changes on any of them.
Result<DisconnectOutcome> delete_calendar_connection(database::DbPool& db, std::string_view id);

} // namespace vorma::app::calendar
