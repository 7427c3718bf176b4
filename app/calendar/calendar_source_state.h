// The per-calendar rows of a connection (`calendar_source_state`) as the
// sync reads and stamps them, and the user's choice of which calendars feed
// the library.
//
//   VORMA_ASSIGN_OR_RETURN(auto calendars, list_connection_calendars(pool, connection_id));
//   record_calendar_source_sync(pool, connection_id, calendar_id, page.next_cursor, now, true);
//
// Blocking; run them on the blocking pool. Each statement group takes the
// writer for its own length; only `set_calendar_selected` is a transaction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar {

// One present calendar of a connection.
struct CalendarSource {
  std::string calendar_id;
  std::optional<std::string> calendar_label;
  bool selected = true;
  bool is_primary = false;
  bool operator==(const CalendarSource&) const = default;
};

// The connection's calendars that are not missing: primary first, then by
// lower-cased label (the id when it has none). Failures: "Failed to prepare
// list_connection_calendars: {}", "Failed to query connection calendars: {}",
// "Failed to read calendar row: {}".
Result<std::vector<CalendarSource>> list_connection_calendars(database::DbPool& pool,
                                                              std::string_view connection_id);

// The calendar's stored cursor; nothing without a row or a cursor. Failure:
// "Failed to read sync cursor for connection {id}: {}".
Result<std::optional<std::string>> read_sync_cursor(database::DbPool& pool,
                                                    std::string_view connection_id,
                                                    std::string_view calendar_id);

// Stamps a successful sync of one calendar at `synced_at`: the connection's
// lastSyncedAt, its status back to "connected" when `mark_connected`, and the
// calendar's cursor and lastFullSyncAt. Failures: "Failed to mark calendar
// connection synced: {}", the status row's, "Failed to check
// calendar_source_state existence: {}", "Failed to record calendar source
// sync: {}"; steps done before a failure stay written.
Status record_calendar_source_sync(database::DbPool& pool, std::string_view connection_id,
                                   std::string_view calendar_id,
                                   const std::optional<std::string>& cursor, double synced_at,
                                   bool mark_connected);

// Switches one present calendar on or off; switching off deletes its
// unannotated scheduled meetings, whose ids are the answer. Failures: "Failed
// to begin set_calendar_selected tx: {}", "Failed to update calendar selected:
// {}", "No calendar_source_state row for that calendar on connection {id}",
// "Failed to prune deselected calendar's scheduled meetings: {}", "Failed to
// commit set_calendar_selected: {}"; nothing changes then.
Result<std::vector<std::string>> set_calendar_selected(database::DbPool& pool,
                                                       std::string_view connection_id,
                                                       std::string_view calendar_id, bool selected);

} // namespace vorma::app::calendar
