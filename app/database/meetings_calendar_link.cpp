/*
 * Answers the calendar link calls with fixed results. The functions that take a connection or a
 * pool leave it unused and return an error, so no row is read or changed and a caller always lands
 * on its failure path. The two plain conversions, to JSON and of notes, have no error to return
 * and give an empty value instead.
 */
#include "app/database/meetings_calendar_link.h"

// Placeholder bodies until the link rows are built.
namespace vorma::app::database {

std::string UndoError::text() const { return other; }
// JSON null for every candidate, so a reader can't count on an object with fields here.
OrderedJson to_json(const LinkCandidate&) { return OrderedJson(nullptr); }
Result<std::vector<LinkCandidate>>
fetch_link_candidates(DbPool&, std::string_view, bool,
                      const std::optional<std::vector<std::string>>&) {
  return fail("not built yet");
}
Status adopt_scheduled_row(Connection&, std::string_view, std::string_view) {
  return fail("not built yet");
}
// Both texts are dropped and no error is raised: "a" and "b" give "", the same as two empty notes.
// A caller that stored the result would overwrite the notes with nothing.
std::string merge_freeform_notes(std::string_view, std::string_view) { return {}; }
Result<std::vector<PrunedParticipant>> prune_calendar_participants(Connection&, std::string_view) {
  return fail("not built yet");
}
Status clear_calendar_link(Connection&, std::string_view, std::string_view) {
  return fail("not built yet");
}
Result<std::string> choose_restored_title(Connection&, std::string_view, std::string_view,
                                          std::string_view) {
  return fail("not built yet");
}
// Fails with a default-made UndoError rather than a message, so text() shows whatever `other`
// holds by default.
UndoResult<std::optional<std::string>> restore_link_rows(Connection&, std::string_view,
                                                         const UnlinkOutcome&, std::string_view) {
  return std::unexpected(UndoError{});
}
Status restore_attendee_rows(Connection&, std::string_view,
                             std::span<const calendar::MeetingAttendee>) {
  return fail("not built yet");
}
Result<SummaryChoices> read_summary_choices(Connection&, std::string_view) {
  return fail("not built yet");
}
Status undo_carried_summary_choices(Connection&, std::string_view, std::span<const CarriedChoice>) {
  return fail("not built yet");
}
Result<UnlinkAnswer> unlink_meeting_core(Connection&, std::string_view,
                                         const std::optional<calendar::CalendarEventKey>&,
                                         const std::optional<std::string>&) {
  return fail("not built yet");
}
Result<UnlinkAnswer> unlink_meeting_txn(DbPool&, std::string_view,
                                        const std::optional<calendar::CalendarEventKey>&,
                                        const std::optional<std::string>&) {
  return fail("not built yet");
}
// An error, not an empty optional, so a caller can't take it for a success without a row.
Result<std::optional<std::string>>
recreate_scheduled_row(Connection&, const calendar::CalendarBinding&,
                       std::span<const calendar::MeetingAttendee>) {
  return fail("not built yet");
}

} // namespace vorma::app::database
