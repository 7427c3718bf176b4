// The calendar sync as the account code calls it. Until the sync is built in
// full, seeding writes the calendar rows and prunes nothing, and a sync of one
// connection only publishes the status.
//
//   VORMA_TRY(seed_calendar_source_states(db, connection_id, calendars));
//   sync_now(app, registry, db, connection_id);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

// What one seeding changed.
struct SeedOutcome {
  // Meetings the seeding removed (none until the sync prunes).
  std::vector<std::string> pruned_meeting_ids;
  std::uint64_t added = 0;   // calendars seen for the first time
  std::uint64_t rekeyed = 0; // new ids that took over a vanished calendar's row
  std::uint64_t missing = 0; // calendars that vanished with this list
  std::uint64_t back = 0;    // vanished calendars listed again
};

// One transaction over the connection's `calendar_source_state` rows, given
// the calendars its provider listed, in that order: calendars not listed are
// marked missing (kept, cursor cleared); a known calendar gets the new labels
// and primary flag and keeps the user's `selected`; a new one takes the
// `selected` of a vanished calendar with its label and source label (which is
// then dropped), else the provider's own. Errors: "Failed to begin
// seed_calendar_source_states tx: {}", "Failed to retire missing
// calendar_source_state rows: {}", "Failed to read calendar_source_state: {}",
// "Failed to refresh calendar_source_state: {}", "Failed to prepare the
// retired calendar lookup: {}", "Failed to look up a retired calendar: {}",
// "Failed to insert calendar_source_state: {}", "Failed to drop a re-keyed
// calendar's old row: {}", "Failed to commit seed_calendar_source_states: {}";
// nothing changes on any of them. Blocking: run it on the blocking pool.
Result<SeedOutcome> seed_calendar_source_states(database::DbPool& db,
                                                std::string_view connection_id,
                                                const std::vector<ProviderCalendar>& calendars);

// Syncs one connection now, then emits what changed and `calendar:status`.
void sync_now(AppHandle& app, ProviderRegistry& registry, database::DbPool& db,
              std::string_view connection_id);

} // namespace vorma::app::calendar
