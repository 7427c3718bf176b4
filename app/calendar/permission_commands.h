// The operating system's calendar permission as the settings view asks for
// it: the cached answer, a re-check, and a request for access that syncs the
// calendar store's connections once it is granted. This build has no
// calendar-store provider, so the request answers "Calendar integration
// isn't available on this platform." and the permission reads "unavailable".
//
//   {"calendar_request_access", 22, CommandMode::Async, calendar_request_access_command},
#pragma once

#include "app/calendar/registry.h"
#include "app/commands/command_context.h"

namespace vorma::app::calendar {

// The cached permission as its JSON string; the operating system is not asked.
CommandResult calendar_get_permission_command(CommandContext& call);

// Asks again, emitting `calendar:permission` when the answer changed. Answers null.
CommandResult calendar_recheck_permission_command(CommandContext& call);

// Asks the calendar-store provider for access, re-checks the permission and,
// when access was granted, refreshes and syncs every calendar-store
// connection before it answers the cached permission.
CommandResult calendar_request_access_command(CommandContext& call);

// The refresh and sync of each calendar-store connection, one after the
// other, each reported as a sync is. Blocking.
void sync_calendar_store_connections(AppHandle& app, ProviderRegistry& registry,
                                     database::DbPool& db);

} // namespace vorma::app::calendar
