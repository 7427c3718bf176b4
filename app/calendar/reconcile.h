// Reconciling a connection's calendar list: the calendars its provider lists
// now recorded (new ones added, vanished ones retired, renamed ones re-keyed)
// and the scheduled meetings of vanished calendars removed. The poll loop,
// the refresh command, the access request and the reconnect path use it;
// the caller decides which events the pruned meeting ids become.
//
//   auto pruned = reconcile_connection(registry, connection_id, db);
//   if (!pruned) return fail(calendar_error_message(pruned.error().kind));
//
// Blocking (a provider request and a database transaction).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/registry.h"

namespace vorma::app::calendar {

// Seeds `calendars` (as the entry's provider listed them) into the library
// and stamps the connection's `last_reconciled_at`. Errors are unexpected:
// "seed_calendar_source_states: {}" or "seed task panicked: {}"; the stamp
// then stays as it was, so the next cycle retries.
CalendarResult<std::vector<std::string>>
reconcile_connection_calendars(const ProviderEntry& entry,
                               const std::vector<ProviderCalendar>& calendars,
                               database::DbPool& db);

// Lists the entry's calendars and reconciles them. A calendar-store entry
// without the operating system's permission fails with permissionDenied
// "calendar access not granted" before the provider is asked; a provider
// error comes back unchanged.
CalendarResult<std::vector<std::string>>
reconcile_one(ProviderRegistry& registry, const ProviderEntry& entry, database::DbPool& db);

// `reconcile_one` on the registered entry of `connection_id`, with no hourly
// gate; an unknown id fails with unexpected "connection {} not found in
// registry".
CalendarResult<std::vector<std::string>> reconcile_connection(ProviderRegistry& registry,
                                                              std::string_view connection_id,
                                                              database::DbPool& db);

} // namespace vorma::app::calendar
