// How the calendar's health changes and is announced: a failed sync step
// recorded on its connection, a failure recorded as the overall last error,
// the overall status recomputed from all connections, and the
// operating-system permission check.
//
//   std::string shown = set_connection_state(registry, app, kind, "OAuth flow: " + text);
//   publish_connection_status(registry, app);   // emits calendar:status
#pragma once

#include <string>
#include <string_view>

#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"

namespace vorma::app::calendar {

// Sends `calendar:status` with `status` to every window; failures are dropped.
void emit_calendar_status(AppHandle& app, const CalendarStatus& status);

// Records `kind` as the overall last error (its sentence; `detail` only goes
// to the log), emits `calendar:status` and gives the sentence.
std::string set_connection_state(ProviderRegistry& registry, AppHandle& app, CalendarErrorKind kind,
                                 std::string_view detail);

// The overall last sync time (the latest of all connections) and last error
// recomputed from every connection, then emitted.
void publish_connection_status(ProviderRegistry& registry, AppHandle& app);

// A failed sync step of `entry`: logged with `error.message`, recorded as the
// kind's sentence on the connection and overall, and the state the kind
// implies stored in the row (a failed write only warns). Emits nothing.
// Dropped for a replaced entry. Blocking (the row write): the sync calls it
// from the blocking pool, where its provider calls run.
void update_connection_status(ProviderRegistry& registry, const ProviderEntry& entry,
                              database::DbPool& db, const CalendarError& error);

// The calendar-store provider's permission (denied without one, or when its
// query throws); once it answered authorized, anything but denied stays
// authorized.
CalendarPermission eventkit_permission_state(ProviderRegistry& registry);
// Refreshes the cached permission and emits `calendar:permission` on a change
// (never here: this build has no calendar-store provider).
void check_calendar_permission(ProviderRegistry& registry, AppHandle& app);

} // namespace vorma::app::calendar
