// The end of a calendar connection and the account list the front end shows:
// disconnecting an account (provider, stored tokens, row and the scheduled
// meetings it brought in), listing the connected accounts with their live
// health, and the operating-system calendar, which this build cannot connect.
//
//   {"calendar_disconnect", 22, CommandMode::Blocking, calendar_disconnect_command},
//   auto items = list_connections_payload(*state->calendars);   // also the boot payload
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/calendar_error.h"
#include "app/calendar/registry.h"
#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar {

// One account of the list. State, last sync and last error come from the
// live status, never from the stored row.
struct ConnectionListItem {
  std::string id;
  std::string provider_kind;
  std::optional<std::string> account_label;
  ConnectionState state = ConnectionState::Connected;
  std::optional<double> last_synced_at;
  std::optional<CalendarError> last_error;
  bool operator==(const ConnectionListItem&) const = default;
};

// {"id", "providerKind", "accountLabel", "state", "lastSyncedAt", "lastError"},
// in that order; absent values are null.
OrderedJson connection_list_item_json(const ConnectionListItem& item);

// Every registered account, ordered by id (byte order).
std::vector<ConnectionListItem> list_connections_payload(const ProviderRegistry& registry);

// Disconnects one account, whether or not it is registered or stored: under
// the connection's lock the entry leaves the registry, its provider forgets
// its tokens (a failure only warns) and the row goes with its scheduled
// meetings (annotated ones stay as ended meetings). Then the permission is
// checked, `calendar:status` published, `db:invalidated` sent (upcoming, and
// meetings and meetingChrome when meetings were kept) and `meeting:gone` for
// every deleted meeting. A failed delete is recorded as the unexpected kind
// and answers its sentence. Blocking: it may wait for a reconnect of the same
// account to finish, so the command is a row of the blocking pool.
Status disconnect_calendar_connection(AppHandle& app, ProviderRegistry& registry,
                                      std::shared_ptr<database::DbPool> db,
                                      const std::string& connection_id);

// `connectionId`: null, or the unexpected kind's sentence.
CommandResult calendar_disconnect_command(CommandContext& call);
// No arguments: the account list as a JSON array.
CommandResult calendar_list_connections_command(CommandContext& call);
// Always "Apple Calendar isn't available in this build".
CommandResult calendar_connect_apple_command(CommandContext& call);

} // namespace vorma::app::calendar
