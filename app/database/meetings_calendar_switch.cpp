/*
 * Answers every calendar link call with an error and reads or writes nothing: no argument is
 * touched, so `apply_calendar_link` leaves the caller's `UnlinkOutcome` as it was. Linking,
 * switching and detaching fail with a message made by `fail`. The two undo calls return a default
 * `UndoError` instead, because `UndoResult` carries its own error type.
 */
#include "app/database/meetings_calendar_switch.h"

// Placeholder bodies until the link transaction is built.
namespace vorma::app::database {

Result<LinkOutcome> switch_calendar_link_db(DbPool&, std::string_view, std::string_view) {
  return fail("not built yet");
}
Result<std::optional<UnlinkOutcome>> detach_calendar_link(Connection&, std::string_view,
                                                          const calendar::MeetingLinkState&) {
  return fail("not built yet");
}
Status apply_calendar_link(Connection&, std::string_view, const calendar::CalendarBinding&,
                           std::string_view, std::span<const calendar::MeetingAttendee>,
                           UnlinkOutcome*) {
  return fail("not built yet");
}
UndoResult<std::optional<std::string>> restore_calendar_link_db(DbPool&, std::string_view,
                                                                const UnlinkOutcome&) {
  return std::unexpected(UndoError{});
}
UndoResult<SwitchUndone> undo_switch_db(DbPool&, std::string_view, const UnlinkOutcome&,
                                        const calendar::CalendarEventKey&) {
  return std::unexpected(UndoError{});
}

} // namespace vorma::app::database
