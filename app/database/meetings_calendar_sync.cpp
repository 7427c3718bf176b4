/*
 * Adds up calendar upsert outcomes and tells whether a total holds any effect; the two database
 * calls return an error before any read or write.
 */
#include "app/database/meetings_calendar_sync.h"

// Placeholder bodies until the upsert is built.
namespace vorma::app::database {

// Ids are appended in order and repeats are kept. `other` must be a different object, since a
// vector cannot insert a range of itself.
void CalendarUpsertOutcome::absorb(const CalendarUpsertOutcome& other) {
  deleted_meeting_ids.insert(deleted_meeting_ids.end(), other.deleted_meeting_ids.begin(),
                             other.deleted_meeting_ids.end());
  created += other.created;
  retitled += other.retitled;
  updated += other.updated;
}
bool CalendarUpsertOutcome::changed() const {
  // Any one effect is enough, so a run that only deleted meetings counts as a change.
  return !deleted_meeting_ids.empty() || created != 0 || retitled != 0 || updated != 0;
}
Result<CalendarUpsertOutcome>
upsert_calendar_meetings(DbPool&, std::span<const calendar::CalendarEvent>, std::string_view,
                         std::string_view, std::string_view, std::span<const std::string>) {
  return fail("not built yet");
}
Result<std::optional<meetings::Meeting>>
find_meeting_by_calendar_event(Connection&, std::string_view, std::string_view, std::string_view,
                               std::string_view, double, double) {
  return fail("not built yet");
}

} // namespace vorma::app::database
