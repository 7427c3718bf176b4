// The calendar-list reconcile's one transaction: a connection's
// `calendar_source_state` rows brought in step with the calendars its
// provider listed, and the scheduled meetings of vanished calendars removed.
//
//   VORMA_ASSIGN_OR_RETURN(auto seeded, seed_calendar_source_states(db, id, calendars, false));
//   for (const std::string& gone : seeded.pruned_meeting_ids) emit_meeting_gone(app, gone);
//
// Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar {

// What one seeding changed.
struct SeedOutcome {
  // Scheduled meetings removed with their vanished calendars, in the
  // database's order.
  std::vector<std::string> pruned_meeting_ids;
  std::uint64_t added = 0;   // calendars seen for the first time
  std::uint64_t rekeyed = 0; // new ids that took over a vanished calendar's row
  std::uint64_t missing = 0; // calendars that vanished with this list
  std::uint64_t back = 0;    // vanished calendars listed again
};

// One transaction over the connection's rows, given the calendars its
// provider listed, in that order. Unless `keep_meetings` (a provider whose
// list is re-read on every cycle), the unannotated scheduled calendar
// meetings of calendars not listed are deleted first. Then calendars not
// listed are marked missing (kept, cursor cleared); a known calendar gets the
// new labels and primary flag and keeps the user's `selected`; a new one takes
// the `selected` of a vanished calendar with its label and source label
// (which is then dropped), else the provider's own. Errors: "Failed to begin
// seed_calendar_source_states tx: {}", "Failed to prune scheduled meetings
// for vanished calendars: {}", "Failed to retire missing
// calendar_source_state rows: {}", "Failed to read calendar_source_state:
// {}", "Failed to refresh calendar_source_state: {}", "Failed to prepare the
// retired calendar lookup: {}", "Failed to look up a retired calendar: {}",
// "Failed to insert calendar_source_state: {}", "Failed to drop a re-keyed
// calendar's old row: {}", "Failed to commit seed_calendar_source_states:
// {}"; nothing changes on any of them.
Result<SeedOutcome>
seed_calendar_source_states(database::DbPool& db, std::string_view connection_id,
                            const std::vector<calendar::ProviderCalendar>& calendars,
                            bool keep_meetings = false);

} // namespace vorma::app::calendar
