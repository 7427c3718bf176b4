/*
 * Binds a recording to a calendar event, and reverses an unlink or a switch, with one transaction
 * per operation. The entry points that take a pool lock the writer, begin, run a helper and commit
 * last, so an error on the way returns before anything is kept. Linking detaches the old event,
 * takes over the scheduled row, then writes the new binding and invitees. The detachment's
 * snapshot ties the steps together: applying the new link fills in its lock flags, and an undo
 * restores the meeting from it.
 */
#include "app/calendar_link/meetings_calendar_switch.h"

#include <utility>

#include "app/calendar/attendees.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/channel_locks.h"

namespace vorma::app::calendar_link {
using database::Connection;
using database::DbPool;

namespace {

constexpr std::string_view kNewRecordingTitle = "New recording";
constexpr std::string_view kScheduledState = "scheduled";
// The e-mail binding source of speakers a calendar link brings in.
constexpr std::string_view kCalendarBindingSource = "calendar-auto";

// Steps 3 to 11 of the link, inside the open transaction.
Result<LinkOutcome> link_in_txn(Connection& conn, std::string_view meeting_id,
                                std::string_view scheduled_id) {
  VORMA_ASSIGN_OR_RETURN(auto scheduled, calendar::read_meeting_link_state(conn, scheduled_id));
  if (!scheduled) return fail("Meeting {} not found", scheduled_id);
  if (scheduled->state != kScheduledState)
    return fail("Meeting {} is not a scheduled event", scheduled_id);
  if (!scheduled->binding)
    return fail("Meeting {} is not linked to a calendar event", scheduled_id);
  // Refers into the copy read above, not the database, so it stays usable after the scheduled row
  // is deleted. The attendees are read early for the same reason.
  const calendar::CalendarBinding& event = *scheduled->binding;
  calendar::CalendarEventKey new_key = calendar::event_key_of_binding(event);
  VORMA_ASSIGN_OR_RETURN(auto attendees, calendar::get_meeting_attendees(conn, scheduled_id));

  VORMA_ASSIGN_OR_RETURN(auto recording, calendar::read_meeting_link_state(conn, meeting_id));
  if (!recording) return fail("Meeting {} not found", meeting_id);
  if (recording->state == kScheduledState)
    return fail("Meeting {} is itself a scheduled event", meeting_id);
  std::optional<std::string> previous_connection_id;
  if (recording->binding) previous_connection_id = recording->binding->calendar_connection_id;

  // The old event has to leave first: detaching works on the meeting's attendee rows, and once the
  // new invitees were written the two sets would be mixed. `recording` still describes the meeting
  // as it was before this step.
  VORMA_ASSIGN_OR_RETURN(auto previous, detach_calendar_link(conn, meeting_id, *recording));
  VORMA_TRY(adopt_scheduled_row(conn, meeting_id, scheduled_id));
  if (auto deleted = run_statement(conn, "DELETE FROM meeting WHERE id = ?1", scheduled_id);
      !deleted)
    return fail("Failed to delete scheduled meeting: {}", deleted.error().message);

  std::optional<std::string> previous_title;
  // A bound recording's title is already in the snapshot, so only an unbound one reports it here.
  // "Standup notes" is kept, while "New recording" gives no value.
  if (!recording->binding && recording->title != kNewRecordingTitle)
    previous_title = recording->title;

  // Fills in the snapshot's lock flags through the pointer, so it must run before the snapshot is
  // moved into the outcome.
  VORMA_TRY(apply_calendar_link(conn, meeting_id, event, scheduled->title, attendees,
                                previous ? &*previous : nullptr));
  if (previous)
    return link_outcome::Relinked{std::move(*previous), std::move(previous_connection_id),
                                  std::move(new_key), scheduled->title};
  return link_outcome::Linked{std::move(new_key), std::move(previous_title), scheduled->title};
}

// Steps 2 to 4 of the restore, inside the open transaction.
UndoResult<std::optional<std::string>> restore_in_txn(Connection& conn, std::string_view meeting_id,
                                                      const UnlinkOutcome& outcome) {
  VORMA_ASSIGN_OR_RETURN(auto link, as_undo(calendar::read_meeting_link_state(conn, meeting_id)));
  if (!link) return undo_error(UndoError::Kind::MeetingGone);
  // Any binding refuses the restore, even one to the same event, as the unlink left the meeting
  // with none.
  if (link->binding) return undo_error(UndoError::Kind::BindChanged);
  VORMA_ASSIGN_OR_RETURN(
      auto title, as_undo(choose_restored_title(conn, meeting_id, link->title, outcome.title)));
  return restore_link_rows(conn, meeting_id, outcome, title);
}

// Steps 2 to 8 of the switch-undo, inside the open transaction.
UndoResult<SwitchUndone> undo_switch_in_txn(Connection& conn, std::string_view meeting_id,
                                            const UnlinkOutcome& previous,
                                            const calendar::CalendarEventKey& switched_to,
                                            std::string_view switched_title) {
  VORMA_ASSIGN_OR_RETURN(auto link, as_undo(calendar::read_meeting_link_state(conn, meeting_id)));
  if (!link) return undo_error(UndoError::Kind::MeetingGone);
  // If the meeting was switched again, say from B to C, the key found is C's and not
  // `switched_to`, and the undo is refused before it writes.
  if (!link->binding || calendar::event_key_of_binding(*link->binding) != switched_to)
    return undo_error(UndoError::Kind::BindChanged);
  // Leaving event B is the same detachment a link makes: its invitees and the
  // people only they brought go.
  VORMA_ASSIGN_OR_RETURN(auto left, as_undo(detach_calendar_link(conn, meeting_id, *link)));
  // With "Planning" before the switch and "Review" given by it, a meeting still titled "Review"
  // returns to "Planning", while "My notes" stays.
  const std::string title = title_after_undo(link->title, switched_title, previous.title);
  VORMA_ASSIGN_OR_RETURN(auto consumed, restore_link_rows(conn, meeting_id, previous, title));
  // `left` has a value here because the binding was checked above. The row is built from that
  // snapshot, since the meeting has been put back on the previous event by now.
  VORMA_TRY(as_undo(recreate_scheduled_row(conn, left->binding, left->attendees)));
  // Detaching leaves the channel locks to its caller, so they are re-derived here when it removed
  // someone. Which locks were released is not reported.
  if (!left->pruned_participants.empty())
    VORMA_TRY(as_undo(speaker::recompute_channel_locks(conn, meeting_id)));
  return SwitchUndone{left->binding.calendar_connection_id, std::move(consumed)};
}

} // namespace

Result<LinkOutcome> switch_calendar_link_db(DbPool& pool, std::string_view meeting_id,
                                            std::string_view scheduled_meeting_id) {
  if (meeting_id == scheduled_meeting_id) return fail("Cannot link a meeting to itself");
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin link txn: {}", writer.error().message);
  // Declared after the writer, so on an early return the transaction is destroyed before the lock
  // is released.
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin link txn: {}", tx.error().message);
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         link_in_txn(tx->connection(), meeting_id, scheduled_meeting_id));
  if (auto committed = commit_transaction(*tx); !committed)
    return fail("Failed to commit link txn: {}", committed.error().message);
  return outcome;
}

Result<std::optional<UnlinkOutcome>> detach_calendar_link(Connection& conn,
                                                          std::string_view meeting_id,
                                                          const calendar::MeetingLinkState& link) {
  // An unbound meeting is no failure: the empty value tells the caller that this is a first link
  // and not a switch.
  if (!link.binding) return std::optional<UnlinkOutcome>();
  UnlinkOutcome snapshot;
  snapshot.binding = *link.binding;
  snapshot.title = link.title;
  // The attendees are copied before the pruning, since their rows are gone when this returns and
  // the snapshot is what restores them. The binding columns are not written here; the callers in
  // this file put another binding over them.
  VORMA_ASSIGN_OR_RETURN(snapshot.attendees, calendar::get_meeting_attendees(conn, meeting_id));
  VORMA_ASSIGN_OR_RETURN(snapshot.pruned_participants,
                         prune_calendar_participants(conn, meeting_id));
  return std::optional<UnlinkOutcome>(std::move(snapshot));
}

Status apply_calendar_link(Connection& conn, std::string_view meeting_id,
                           const calendar::CalendarBinding& binding, std::string_view title,
                           std::span<const calendar::MeetingAttendee> attendees,
                           UnlinkOutcome* previous) {
  // Parameter 1 picks the meeting, 2 to 13 follow the binding's columns in order and 14 is the
  // title. Absent values are written too, so nothing of an earlier event stays behind.
  auto written = run_statement(
      conn,
      "UPDATE meeting SET calendarEventId = ?2, calendarSource = ?3, calendarConnectionId = ?4, "
      "calendarId = ?5, meetingUrl = ?6, recurringSeriesId = ?7, scheduledStartAt = ?8, "
      "scheduledEndAt = ?9, scheduledTitle = ?10, skipAutoRecord = ?11, "
      "conferencingProviders = ?12, calendarDescription = ?13, title = ?14 WHERE id = ?1",
      meeting_id, binding.calendar_event_id, binding.calendar_source,
      binding.calendar_connection_id, binding.calendar_id, binding.meeting_url,
      binding.recurring_series_id, binding.scheduled_start_at, binding.scheduled_end_at,
      binding.scheduled_title, binding.skip_auto_record, binding.conferencing_providers,
      binding.calendar_description, title);
  if (!written) return fail("Failed to adopt calendar link: {}", written.error().message);
  // An UPDATE that matches no row still succeeds, with a count of 0, so a missing meeting is
  // caught here before attendees are written for it.
  if (*written == 0) return fail("Meeting {} vanished during link", meeting_id);

  VORMA_TRY(restore_attendee_rows(conn, meeting_id, attendees));
  VORMA_TRY(calendar::seed_speakers_from_attendees(conn, meeting_id, kCalendarBindingSource));
  if (!previous) return {};

  // Comes after the seeding, so an invitee of both events, pruned with the old one and added again
  // with the new, is present when the locks are derived.
  VORMA_ASSIGN_OR_RETURN(auto released, speaker::recompute_channel_locks(conn, meeting_id));
  previous->mic_lock_released = released.mic;
  previous->system_lock_released = released.system;
  // The event the meeting is bound to now needs no scheduled row of its own:
  // one would list an event that is being recorded among the upcoming ones.
  if (calendar::event_key_of_binding(previous->binding) == calendar::event_key_of_binding(binding))
    return {};
  VORMA_TRY(recreate_scheduled_row(conn, previous->binding, previous->attendees));
  return {};
}

UndoResult<std::optional<std::string>>
restore_calendar_link_db(DbPool& pool, std::string_view meeting_id, const UnlinkOutcome& outcome) {
  auto writer = pool.lock_writer();
  if (!writer)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin restore-link txn: " + writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin restore-link txn: " + tx.error().message);
  // An empty id is a success too: it means the restore consumed no scheduled row.
  VORMA_ASSIGN_OR_RETURN(auto consumed, restore_in_txn(tx->connection(), meeting_id, outcome));
  if (auto committed = commit_transaction(*tx); !committed)
    return undo_error(UndoError::Kind::Other,
                      "Failed to commit restore-link txn: " + committed.error().message);
  return consumed;
}

UndoResult<SwitchUndone> undo_switch_db(DbPool& pool, std::string_view meeting_id,
                                        const UnlinkOutcome& previous,
                                        const calendar::CalendarEventKey& switched_to,
                                        std::string_view switched_title) {
  auto writer = pool.lock_writer();
  if (!writer)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin switch-undo txn: " + writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx)
    return undo_error(UndoError::Kind::Other,
                      "Failed to begin switch-undo txn: " + tx.error().message);
  VORMA_ASSIGN_OR_RETURN(auto undone, undo_switch_in_txn(tx->connection(), meeting_id, previous,
                                                         switched_to, switched_title));
  // The result is returned only after the commit, so a caller gets no consumed row id for a change
  // that did not stand.
  if (auto committed = commit_transaction(*tx); !committed)
    return undo_error(UndoError::Kind::Other,
                      "Failed to commit switch-undo txn: " + committed.error().message);
  return undone;
}

} // namespace vorma::app::calendar_link
