// One calendar's events written into the library as 'scheduled' meetings:
// each upcoming event becomes or refreshes its row with attendees, the people
// it names become speakers and participants, and scheduled rows whose event
// is gone are removed.
//
//   VORMA_ASSIGN_OR_RETURN(auto outcome, upsert_calendar_meetings(pool, page.events, "google",
//                                                                 connection_id, calendar_id,
//                                                                 settings.excluded_attendee_patterns));
//
// Blocking; run it on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "app/meetings/meeting.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::calendar {

// What one or more calendars' upserts changed.
struct CalendarUpsertOutcome {
  std::vector<std::string> deleted_meeting_ids; // in the database's order
  std::uint64_t created = 0;
  std::uint64_t retitled = 0;
  std::uint64_t updated = 0;

  // Appends the other's ids and adds its counters.
  void absorb(const CalendarUpsertOutcome& other);
  // Whether anything was deleted or counted.
  bool changed() const;
  bool operator==(const CalendarUpsertOutcome&) const = default;
};

// Writes one calendar's events (in provider order) under the key
// (`calendar_source`, `connection_id`, `calendar_id`): declined, ended and
// tombstoned events are not written, excluded attendees are dropped, and the
// calendar's unannotated scheduled rows of the next seven days whose event
// was not listed are deleted. The first failure ends the run with its text.
Result<CalendarUpsertOutcome>
upsert_calendar_meetings(database::DbPool& pool, std::span<const calendar::CalendarEvent> events,
                         std::string_view calendar_source, std::string_view connection_id,
                         std::string_view calendar_id,
                         std::span<const std::string> excluded_attendee_patterns);

// The row that stands for one occurrence of an event: its scheduled row
// first, else the latest recording of that occurrence (same start within
// half a second, or a live recording overlapping it). Failures: "Failed to
// prepare find_meeting_by_calendar_event: {}", "Failed to find meeting by
// calendar event ({source}, {connection}, {event}): {}".
Result<std::optional<meetings::Meeting>>
find_meeting_by_calendar_event(database::Connection& conn, std::string_view calendar_source,
                               std::string_view connection_id, std::string_view calendar_id,
                               std::string_view event_id, double start, double end);

} // namespace vorma::app::calendar
