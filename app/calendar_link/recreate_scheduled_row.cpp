// Giving an event whose recording left it its 'scheduled' row back, so that it
// shows among the upcoming meetings again.
#include "app/calendar/attendees.h"
#include "app/calendar_link/meetings_calendar_link.h"
#include "app/database/connection.h"
#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::calendar_link {
using database::Connection;

namespace {

// An event that started this long ago without a known end no longer matters.
constexpr double kRecreateWithinSeconds = 172800;

// Whether the binding's calendar still feeds scheduled rows: selected and
// still listed by the provider. A binding without a calendar id only needs its
// connection to exist, or the new row's reference to it could not be stored.
Result<bool> calendar_still_synced(Connection& conn, const calendar::CalendarBinding& binding) {
  if (!binding.calendar_id->empty()) {
    auto selected = query_value<std::int64_t>(
        conn,
        "SELECT 1 FROM calendar_source_state WHERE connectionId = ?1 AND calendarId = ?2 "
        "AND selected = 1 AND missingSince IS NULL",
        *binding.calendar_connection_id, *binding.calendar_id);
    if (!selected) return fail("Failed to check calendar selection: {}", selected.error().message);
    return selected->has_value();
  }
  auto connected = query_value<std::int64_t>(
      conn, "SELECT 1 FROM calendar_connection WHERE id = ?1", *binding.calendar_connection_id);
  if (!connected) return fail("Failed to check calendar selection: {}", connected.error().message);
  return connected->has_value();
}

bool still_matters(const calendar::CalendarBinding& binding, double now) {
  if (binding.scheduled_end_at && *binding.scheduled_end_at > now) return true;
  return *binding.scheduled_start_at > now - kRecreateWithinSeconds;
}

} // namespace

Result<std::optional<std::string>>
recreate_scheduled_row(Connection& conn, const calendar::CalendarBinding& binding,
                       std::span<const calendar::MeetingAttendee> attendees) {
  const std::optional<std::string> none;
  if (!binding.calendar_source || !binding.calendar_connection_id || !binding.calendar_id ||
      !binding.scheduled_start_at)
    return none;
  VORMA_ASSIGN_OR_RETURN(bool synced, calendar_still_synced(conn, binding));
  if (!synced) return none;
  const double now = now_seconds();
  if (!still_matters(binding, now)) return none;

  auto existing = query_value<std::int64_t>(
      conn,
      "SELECT 1 FROM meeting WHERE state = 'scheduled' AND calendarSource = ?1 "
      "AND calendarConnectionId = ?2 AND calendarId = ?3 AND calendarEventId = ?4",
      *binding.calendar_source, *binding.calendar_connection_id, *binding.calendar_id,
      binding.calendar_event_id);
  if (!existing) return fail("Failed to check for a scheduled row: {}", existing.error().message);
  if (*existing) return none;

  const std::string id = new_uuid_v4();
  auto inserted = run_statement(
      conn,
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
      "calendarEventId, calendarSource, calendarConnectionId, calendarId, meetingUrl, "
      "recurringSeriesId, scheduledStartAt, scheduledEndAt, scheduledTitle, skipAutoRecord, "
      "conferencingProviders, calendarDescription) "
      "VALUES (?1, ?2, ?3, ?4, 'scheduled', 'calendar', NULL, ?5, ?6, ?7, ?8, ?9, ?10, ?3, ?4, "
      "?11, ?12, ?13, ?14)",
      id, binding.scheduled_title.value_or("New recording"), *binding.scheduled_start_at,
      binding.scheduled_end_at, binding.calendar_event_id, binding.calendar_source,
      binding.calendar_connection_id, binding.calendar_id, binding.meeting_url,
      binding.recurring_series_id, binding.scheduled_title, binding.skip_auto_record,
      binding.conferencing_providers, binding.calendar_description);
  if (!inserted)
    return fail("Failed to recreate scheduled calendar event: {}", inserted.error().message);

  VORMA_TRY(meetings::tag_device_owner_participant(conn, id));
  VORMA_TRY(restore_attendee_rows(conn, id, attendees));
  VORMA_TRY(calendar::seed_speakers_from_attendees(conn, id, "calendar-auto"));
  return std::optional<std::string>(id);
}

} // namespace vorma::app::calendar_link
