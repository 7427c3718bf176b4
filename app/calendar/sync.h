// The calendar sync as the account code calls it. Until the sync is built in
// full, seeding writes the calendar rows and prunes nothing, and a sync of one
// connection only publishes the status.
//
//   VORMA_TRY(seed_calendar_source_states(db, connection_id, calendars));
//   sync_now(app, registry, db, connection_id);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

// Meetings the seeding removed (none until the sync prunes).
struct SeedOutcome {
  std::vector<std::string> pruned_meeting_ids;
};

// One `calendar_source_state` row per calendar, in the given order: a new
// calendar takes the provider's `selected`; a known one keeps the user's
// choice and gets the new labels and primary flag.
Result<SeedOutcome> seed_calendar_source_states(database::DbPool& db,
                                                std::string_view connection_id,
                                                const std::vector<ProviderCalendar>& calendars);

// Syncs one connection now, then emits what changed and `calendar:status`.
void sync_now(AppHandle& app, ProviderRegistry& registry, database::DbPool& db,
              std::string_view connection_id);

} // namespace vorma::app::calendar
