/*
 * Takes calendar events off meeting rows and puts them back, as statements on a connection. An
 * unlink runs through unlink_meeting_txn, which opens the write transaction, lets
 * unlink_meeting_core strip the meeting and collect an UnlinkOutcome, recreates the scheduled row
 * and commits. restore_link_rows goes the other way and rebuilds the link from such an outcome.
 * Functions that take a Connection neither begin nor commit, so their groups of writes are atomic
 * only inside the caller's transaction. Refusals an undo can meet travel as UndoError kinds, apart
 * from plain database errors.
 */
#include "app/calendar_link/meetings_calendar_link.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/channel_locks.h"

namespace vorma::app::calendar_link {
using database::ColumnType;
using database::Connection;
using database::DbPool;
using database::SqlValue;
using database::Statement;
using database::worded;

namespace {

// Written by an unlink and compared by choose_restored_title, so both rely on this one spelling.
constexpr std::string_view kNewRecordingTitle = "New recording";
constexpr std::string_view kNoRow = "Query returned no rows";

// Wraps a database failure for callers that return UndoError, keeping it distinct from refusals
// such as EventTaken.
UndoError undo_other(const Error& error) { return UndoError::from(error); }

// The order matters: read_summary_choices selects the columns in this order and
// undo_carried_summary_choices maps an index back to its name through the same array. The array
// must be as long as SummaryChoices.
constexpr std::string_view kSummaryChoiceColumns[] = {"autoSummarize", "summaryProfileId",
                                                      "summaryPromptId", "agentWorkspaceId"};

// A stored value as it is, whatever its storage class.
Result<SqlValue> column_value(const Statement& row, int index) {
  switch (row.column_type(index)) {
  case ColumnType::Null: return SqlValue(nullptr);
  case ColumnType::Integer: return SqlValue(row.column_int64(index));
  case ColumnType::Real: return SqlValue(row.column_double(index));
  case ColumnType::Text: return SqlValue(std::string(row.column_text(index)));
  case ColumnType::Blob: break;
  }
  // The four choices are flags and ids; nothing writes bytes into them.
  return fail("unexpected Blob value in column {}", row.column_name(index));
}

// Picks the participants who are there only because of the calendar: not the user, with an email
// among the meeting's attendees, and without a segment in this meeting. The attendee's email is
// trimmed and lowercased but the speaker's is compared as stored, so it matches only if stored in
// that form. The attendee rows must still exist when this runs.
Result<std::vector<PrunedParticipant>> select_prunable(Connection& conn,
                                                       std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(
      "SELECT mp.speakerId, mp.addedAt, mp.channel FROM meeting_participant mp "
      "JOIN speaker s ON s.id = mp.speakerId "
      "WHERE mp.meetingId = ?1 AND s.isUser = 0 "
      "AND EXISTS (SELECT 1 FROM speaker_email se JOIN meeting_attendee ma "
      "ON se.email = LOWER(TRIM(ma.email)) AND ma.meetingId = ?1 WHERE se.speakerId = s.id) "
      "AND NOT EXISTS (SELECT 1 FROM segment seg WHERE seg.meetingId = ?1 "
      "AND seg.speakerId = s.id)");
  if (!stmt) return worded("Failed to prepare prunable-participant SELECT", stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return worded("Failed to query prunable participants", bound.error());
  constexpr std::string_view kCollect = "Failed to collect prunable participants";
  std::vector<PrunedParticipant> selected;
  // Ends through a return: a step without a row means that all have been collected, and an error
  // discards the partial list.
  for (;;) {
    auto more = stmt->step();
    if (!more) return worded(kCollect, more.error());
    if (!*more) return selected;
    PrunedParticipant p;
    VORMA_ASSIGN_OR_RETURN(p.speaker_id, worded(kCollect, stmt->get<std::string>(0)));
    VORMA_ASSIGN_OR_RETURN(p.added_at, worded(kCollect, stmt->get<double>(1)));
    VORMA_ASSIGN_OR_RETURN(p.channel, worded(kCollect, stmt->get<std::optional<std::string>>(2)));
    selected.push_back(std::move(p));
  }
}

// The connection a restored binding may name: a connection deleted meanwhile
// becomes NULL, since the row's reference could not be kept.
Result<std::optional<std::string>> surviving_connection(Connection& conn,
                                                        const calendar::CalendarBinding& binding) {
  // A binding without a connection needs no lookup and stays without one.
  if (!binding.calendar_connection_id) return std::optional<std::string>();
  VORMA_ASSIGN_OR_RETURN(
      auto found,
      worded("Failed to check calendar connection",
             query_value<std::int64_t>(conn, "SELECT 1 FROM calendar_connection WHERE id = ?1",
                                       *binding.calendar_connection_id)));
  if (!found) return std::optional<std::string>();
  return binding.calendar_connection_id;
}

// The parts of an upcoming row that an undo needs: the id, to adopt and delete it, and the flag,
// which may have been changed since the unlink.
struct ScheduledRow {
  std::string id;
  bool skip_auto_record = false;
};

// Looks for the upcoming row that stands for the saved event, so that the undo can absorb it and
// the event is not listed twice. Finding none is a normal result.
Result<std::optional<ScheduledRow>>
find_restored_scheduled_row(Connection& conn, const calendar::CalendarBinding& binding,
                            const std::optional<std::string>& connection_id) {
  constexpr std::string_view kFailed = "Failed to find restored scheduled row";
  // IS lets a NULL source, connection or calendar match a NULL, where = would not. Start times may
  // differ by half a second: with a saved start of 1000.0, a row at 1000.4 matches and one at
  // 1000.6 does not. Without a saved start the time is not compared, and a row without
  // scheduledStartAt is judged by startedAt.
  auto stmt = conn.prepare_cached(
      "SELECT id, skipAutoRecord FROM meeting WHERE state = 'scheduled' AND source = 'calendar' "
      "AND calendarEventId = ?1 AND calendarSource IS ?2 AND calendarConnectionId IS ?3 "
      "AND calendarId IS ?4 "
      "AND (?5 IS NULL OR ABS(COALESCE(scheduledStartAt, startedAt) - ?5) <= 0.5)");
  if (!stmt) return worded(kFailed, stmt.error());
  VORMA_TRY(worded(kFailed,
                   stmt->bind_all(binding.calendar_event_id, binding.calendar_source, connection_id,
                                  binding.calendar_id, binding.scheduled_start_at)));
  // One step is enough: the first match is taken, and the query sets no order among several.
  VORMA_ASSIGN_OR_RETURN(bool found, worded(kFailed, stmt->step()));
  if (!found) return std::optional<ScheduledRow>();
  ScheduledRow row;
  VORMA_ASSIGN_OR_RETURN(row.id, worded(kFailed, stmt->get<std::string>(0)));
  VORMA_ASSIGN_OR_RETURN(row.skip_auto_record, worded(kFailed, stmt->get<bool>(1)));
  return std::optional<ScheduledRow>(std::move(row));
}

// Puts back the rows that prune_calendar_participants deleted, with the saved addedAt and channel,
// so a participant does not look newly added.
Status restore_pruned_participants(Connection& conn, std::string_view meeting_id,
                                   std::span<const PrunedParticipant> pruned) {
  // A speaker the user removed from the meeting since, or deleted, stays
  // away; a participant row that exists again wins.
  constexpr std::string_view kRestore =
      "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
      "SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM meeting_removed_speaker "
      "WHERE meetingId = ?1 AND speakerId = ?2) AND EXISTS (SELECT 1 FROM speaker WHERE id = ?2)";
  for (const PrunedParticipant& p : pruned) {
    VORMA_TRY(
        worded("Failed to restore participant",
               run_statement(conn, kRestore, meeting_id, p.speaker_id, p.added_at, p.channel)));
  }
  return {};
}

} // namespace

std::string UndoError::text() const {
  // The refusals have fixed texts; Other leaves the switch and returns the message it carries.
  switch (kind) {
  case Kind::MeetingGone: return "meeting no longer exists";
  case Kind::BindChanged:
    return "meeting's calendar bind changed since, so the undo no longer applies";
  case Kind::EventTaken: return "That event is linked to another recording now.";
  case Kind::Other: break;
  }
  return other;
}

// Removes the calendar's traces in people: first the participants known only from the invitation,
// then the attendees. The order is needed because the selection joins on the attendee rows and
// would find nobody once they were gone. The deleted participants are returned so that an undo can
// restore them; the attendees are not, so a caller that needs them has to read them beforehand.
Result<std::vector<PrunedParticipant>> prune_calendar_participants(Connection& conn,
                                                                   std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto pruned, select_prunable(conn, meeting_id));
  // The selection is already complete in a vector, so the deletes do not change a table that is
  // still being read.
  for (const PrunedParticipant& p : pruned) {
    VORMA_TRY(worded("Failed to delete pruned participant",
                     run_statement(conn,
                                   "DELETE FROM meeting_participant WHERE meetingId = ?1 "
                                   "AND speakerId = ?2",
                                   meeting_id, p.speaker_id)));
  }
  VORMA_TRY(
      worded("Failed to clear attendees",
             run_statement(conn, "DELETE FROM meeting_attendee WHERE meetingId = ?1", meeting_id)));
  return pruned;
}

// Empties all the calendar columns in one statement. skipAutoRecord goes back to 0 and not to
// NULL, and the title is always written, so a caller that wants to keep it passes the current one.
Status clear_calendar_link(Connection& conn, std::string_view meeting_id, std::string_view title) {
  VORMA_TRY(worded(
      "Failed to clear calendar link",
      run_statement(conn,
                    "UPDATE meeting SET calendarEventId = NULL, calendarSource = NULL, "
                    "calendarConnectionId = NULL, calendarId = NULL, meetingUrl = NULL, "
                    "conferencingProviders = NULL, calendarDescription = NULL, "
                    "recurringSeriesId = NULL, scheduledStartAt = NULL, scheduledEndAt = NULL, "
                    "scheduledTitle = NULL, skipAutoRecord = 0, title = ?2 WHERE id = ?1",
                    meeting_id, title)));
  return {};
}

// Goes back to the old title only if the current one is still what the link gave. With given
// "Planning" and before "Standup notes", "Planning" becomes "Standup notes", while "Planning, with
// the budget" stays. A user who typed exactly "Planning" cannot be told apart from the link.
std::string title_after_undo(std::string_view current, std::string_view given,
                             std::string_view before) {
  return std::string(current == given ? before : current);
}

// Decides between the title on the row now and the one saved at the unlink. The saved one wins
// over "New recording" and over a title equal to peopleTitle.
Result<std::string> choose_restored_title(Connection& conn, std::string_view meeting_id,
                                          std::string_view current, std::string_view saved) {
  constexpr std::string_view kFailed = "Failed to read people title";
  // Two levels of optional: the outer one is empty when the meeting has no row, which is an error,
  // and the inner one when peopleTitle is NULL, which is not.
  VORMA_ASSIGN_OR_RETURN(
      auto people_title,
      worded(kFailed, query_value<std::optional<std::string>>(
                          conn, "SELECT peopleTitle FROM meeting WHERE id = ?1", meeting_id)));
  if (!people_title) return worded(kFailed, Error{std::string(kNoRow)});
  if (current == kNewRecordingTitle) return std::string(saved);
  // A title other than the automatic one is the user's: it stays.
  if (!*people_title || **people_title != current) return std::string(current);
  return std::string(saved);
}

// Binds the meeting to the saved event again and returns the id of the scheduled row it consumed,
// or nothing if there was none, so the caller can announce that row as gone. The title is written
// as given, so it has to be chosen beforehand. An error can come after some of the writes, so the
// caller must roll back on failure.
UndoResult<std::optional<std::string>> restore_link_rows(Connection& conn,
                                                         std::string_view meeting_id,
                                                         const UnlinkOutcome& outcome,
                                                         std::string_view title) {
  const calendar::CalendarBinding& binding = outcome.binding;
  // From here on the checked connection is used in place of the binding's own, both in the lookups
  // and in the final update.
  auto connection_id = surviving_connection(conn, binding);
  if (!connection_id) return std::unexpected(undo_other(connection_id.error()));

  // Plain equalities: a NULL source, calendar or connection never finds a holder.
  auto held = worded(
      "Failed to check the event's holder",
      query_value<std::int64_t>(conn,
                                "SELECT 1 FROM meeting WHERE state != 'scheduled' AND id != ?1 "
                                "AND calendarEventId = ?2 AND calendarSource = ?3 "
                                "AND calendarConnectionId = ?4 AND calendarId = ?5",
                                meeting_id, binding.calendar_event_id, binding.calendar_source,
                                *connection_id, binding.calendar_id));
  if (!held) return std::unexpected(undo_other(held.error()));
  // Refused before the first write, so two recordings do not end up with the same event.
  if (*held) return std::unexpected(UndoError{UndoError::Kind::EventTaken, {}});

  auto scheduled = find_restored_scheduled_row(conn, binding, *connection_id);
  if (!scheduled) return std::unexpected(undo_other(scheduled.error()));
  // The saved flag is the fallback for when no scheduled row exists any more.
  bool skip_auto_record = binding.skip_auto_record;
  if (*scheduled) {
    // Adoption has to come before the delete below, since it works from the scheduled row by its
    // id.
    if (auto adopted = adopt_scheduled_row(conn, meeting_id, (*scheduled)->id); !adopted)
      return std::unexpected(undo_other(adopted.error()));
    if (auto consumed =
            worded("Failed to consume restored scheduled row",
                   run_statement(conn, "DELETE FROM meeting WHERE id = ?1", (*scheduled)->id));
        !consumed)
      return std::unexpected(undo_other(consumed.error()));
    // The scheduled row's flag is newer than the saved one, so a choice made while the event was
    // upcoming carries over.
    skip_auto_record = (*scheduled)->skip_auto_record;
  }

  // Values are bound by number, not by their place in the text: title is ?11 although it is
  // written last, and skipAutoRecord is ?12. A new column needs a new number and its argument at
  // the matching position.
  auto written = worded(
      "Failed to restore calendar link",
      run_statement(conn,
                    "UPDATE meeting SET calendarEventId = ?2, calendarSource = ?3, "
                    "calendarConnectionId = ?4, calendarId = ?5, meetingUrl = ?6, "
                    "recurringSeriesId = ?7, scheduledStartAt = ?8, scheduledEndAt = ?9, "
                    "scheduledTitle = ?10, skipAutoRecord = ?12, conferencingProviders = ?13, "
                    "calendarDescription = ?14, title = ?11 WHERE id = ?1",
                    meeting_id, binding.calendar_event_id, binding.calendar_source, *connection_id,
                    binding.calendar_id, binding.meeting_url, binding.recurring_series_id,
                    binding.scheduled_start_at, binding.scheduled_end_at, binding.scheduled_title,
                    title, skip_auto_record, binding.conferencing_providers,
                    binding.calendar_description));
  if (!written) return std::unexpected(undo_other(written.error()));

  // Mirrors unlink_meeting_core, which prunes participants and then releases locks: here the
  // people return first and the channels are locked again last, guided by the flags that recorded
  // what was released.
  if (auto rows = restore_attendee_rows(conn, meeting_id, outcome.attendees); !rows)
    return std::unexpected(undo_other(rows.error()));
  if (auto back = restore_pruned_participants(conn, meeting_id, outcome.pruned_participants); !back)
    return std::unexpected(undo_other(back.error()));
  if (auto relocked = speaker::relock_channels(conn, meeting_id, outcome.mic_lock_released,
                                               outcome.system_lock_released);
      !relocked)
    return std::unexpected(undo_other(relocked.error()));

  if (*scheduled) return std::optional<std::string>((*scheduled)->id);
  return std::optional<std::string>();
}

// Replaces the whole attendee list, so an empty span leaves the meeting with none. Clearing first
// also removes attendees that the meeting gained since the rows were saved.
Status restore_attendee_rows(Connection& conn, std::string_view meeting_id,
                             std::span<const calendar::MeetingAttendee> rows) {
  VORMA_TRY(
      worded("Failed to clear attendees",
             run_statement(conn, "DELETE FROM meeting_attendee WHERE meetingId = ?1", meeting_id)));
  // Prepared once and run again for each attendee with new values. The saved createdAt is inserted
  // instead of a new time.
  auto stmt = conn.prepare_cached(
      "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isOrganiser, "
      "isSelf, createdAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!stmt) return worded("Failed to prepare attendee insert", stmt.error());
  // The rows land on this meeting whatever meeting they were read from.
  for (const calendar::MeetingAttendee& a : rows) {
    VORMA_TRY(worded("Failed to insert attendee",
                     stmt->bind_all(meeting_id, a.email, a.name, a.response_status, a.is_organiser,
                                    a.is_self, a.created_at)));
    VORMA_TRY(worded("Failed to insert attendee", stmt->run()));
  }
  return {};
}

// Reads the choices in the order of kSummaryChoiceColumns. A missing meeting is an error here, so
// callers need not tell it apart from choices that are all NULL.
Result<SummaryChoices> read_summary_choices(Connection& conn, std::string_view meeting_id) {
  constexpr std::string_view kFailed = "Failed to read summary choices";
  const std::string sql =
      fmt::format("SELECT {} FROM meeting WHERE id = ?1", fmt::join(kSummaryChoiceColumns, ", "));
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return worded(kFailed, stmt.error());
  VORMA_TRY(worded(kFailed, stmt->bind_all(meeting_id)));
  VORMA_ASSIGN_OR_RETURN(bool found, worded(kFailed, stmt->step()));
  if (!found) return worded(kFailed, Error{std::string(kNoRow)});
  SummaryChoices choices;
  // The index serves both as the result column and as the slot in the answer, which holds because
  // the SELECT list was built from the same array.
  for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
    VORMA_ASSIGN_OR_RETURN(choices[i], worded(kFailed, column_value(*stmt, i)));
  }
  return choices;
}

// Sets carried choices back to NULL where the meeting still holds the carried value. Say
// autoSummarize 1, summaryProfileId 'p1' and summaryPromptId 'q1' were carried, and the profile is
// now 'p2'. The profile has changed, so it stays and autoSummarize stays with it, but the prompt
// is still 'q1' and is cleared.
Status undo_carried_summary_choices(Connection& conn, std::string_view meeting_id,
                                    std::span<const CarriedChoice> carried) {
  VORMA_ASSIGN_OR_RETURN(auto current, read_summary_choices(conn, meeting_id));
  // Points into current, which lives until the function returns. A null result means the name is
  // not one of the summary columns.
  const auto current_of = [&](std::string_view column) -> const SqlValue* {
    for (std::size_t i = 0; i < current.size(); ++i)
      if (kSummaryChoiceColumns[i] == column) return &current[i];
    return nullptr;
  };
  // Different kinds differ, NULL equals NULL, a NaN equals nothing: the
  // variant's own equality.
  const auto changed = [&](const CarriedChoice& choice) {
    // An unknown column counts as changed, so it is never reset on the strength of this test.
    const SqlValue* now = current_of(choice.column);
    return now == nullptr || !(*now == choice.value);
  };
  const auto paired = [](std::string_view column) {
    return column == "autoSummarize" || column == "summaryProfileId";
  };
  // Whether summaries run and with which profile go together: a change to
  // either keeps both.
  bool keep_pair = false;
  // A pass of its own, since the changed half of the pair may come after the unchanged half in the
  // list, which would then already have been reset.
  for (const CarriedChoice& choice : carried)
    if (paired(choice.column) && changed(choice)) keep_pair = true;

  for (const CarriedChoice& choice : carried) {
    if (current_of(choice.column) == nullptr) continue; // not a summary choice column
    if (changed(choice) || (keep_pair && paired(choice.column))) continue;
    // A column name cannot be bound as a parameter, so it is formatted into the text. The check
    // above lets through only names from kSummaryChoiceColumns.
    const std::string sql =
        fmt::format("UPDATE meeting SET {} = NULL WHERE id = ?1", choice.column);
    if (auto reset = run_statement(conn, sql, meeting_id); !reset)
      return fail("Failed to undo carried {}: {}", choice.column, reset.error().message);
  }
  return {};
}

// Strips the calendar link from a meeting and returns what an undo needs to rebuild it. With an
// expected key, a missing meeting, a missing binding or a different event is the answer
// BindingChanged; without one, the first two are errors. These checks come before the first write.
// The scheduled row is not recreated here, so a caller that wants the event to be upcoming again
// does that itself.
Result<UnlinkAnswer> unlink_meeting_core(Connection& conn, std::string_view meeting_id,
                                         const std::optional<calendar::CalendarEventKey>& expected,
                                         const std::optional<TitleBack>& title_back) {
  VORMA_ASSIGN_OR_RETURN(auto link, calendar::read_meeting_link_state(conn, meeting_id));
  if (!link) {
    if (expected) return UnlinkAnswer(BindingChanged{});
    return fail("Meeting {} not found", meeting_id);
  }
  // An error even with an expected key: a scheduled row is the event itself, so there is no link
  // to take away.
  if (link->state == "scheduled") return fail("Meeting {} is itself a scheduled event", meeting_id);
  if (!link->binding) {
    if (expected) return UnlinkAnswer(BindingChanged{});
    return fail("Meeting {} is not linked to a calendar event", meeting_id);
  }
  // The whole key is compared, so the same event id under another calendar or connection counts as
  // a different event.
  if (expected && calendar::event_key_of_binding(*link->binding) != *expected)
    return UnlinkAnswer(BindingChanged{});

  UnlinkOutcome outcome;
  // Read before the pruning, which deletes these rows; the other way round the undo would have no
  // attendees to restore.
  VORMA_ASSIGN_OR_RETURN(outcome.attendees, calendar::get_meeting_attendees(conn, meeting_id));
  VORMA_ASSIGN_OR_RETURN(outcome.pruned_participants,
                         prune_calendar_participants(conn, meeting_id));
  // Locks are recomputed only when somebody was removed. The flags record what was released, so
  // that restore_link_rows can lock those channels again.
  if (!outcome.pruned_participants.empty()) {
    VORMA_ASSIGN_OR_RETURN(auto released, speaker::recompute_channel_locks(conn, meeting_id));
    outcome.mic_lock_released = released.mic;
    outcome.system_lock_released = released.system;
  }

  // A finished meeting keeps the title it carries; one still under way falls
  // back to the default until it gets a title of its own.
  std::string new_title = title_back
                              ? title_after_undo(link->title, title_back->given, title_back->before)
                          : link->state == "ended" ? link->title
                                                   : std::string(kNewRecordingTitle);
  // A given title_back outranks the state: it returns the title from before the link unless the
  // user has changed it since. Without it, an ended meeting titled "Planning" stays "Planning",
  // while one still recording becomes "New recording".
  VORMA_TRY(clear_calendar_link(conn, meeting_id, new_title));

  // Moved out last, because the key check and the choice of title read from link. The outcome
  // therefore carries the title from before this unlink, not the new one.
  outcome.binding = std::move(*link->binding);
  outcome.title = std::move(link->title);
  return UnlinkAnswer(std::move(outcome));
}

// Runs the unlink and the return of the event to the upcoming list as one transaction, so a reader
// never sees the event on neither side. BindingChanged is returned as an answer, not as an error.
Result<UnlinkAnswer> unlink_meeting_txn(DbPool& pool, std::string_view meeting_id,
                                        const std::optional<calendar::CalendarEventKey>& expected,
                                        const std::optional<TitleBack>& title_back) {
  constexpr std::string_view kBegin = "Failed to begin unlink txn";
  // Declared before the transaction and so destroyed after it: a rollback still happens while the
  // writer is held.
  auto writer = pool.lock_writer();
  if (!writer) return worded(kBegin, writer.error());
  VORMA_ASSIGN_OR_RETURN(auto tx, worded(kBegin, writer->connection().begin()));
  Connection& conn = tx.connection();

  VORMA_ASSIGN_OR_RETURN(auto answer, unlink_meeting_core(conn, meeting_id, expected, title_back));
  // A binding that moved on leaves everything as it was: the guard rolls back.
  auto* outcome = std::get_if<UnlinkOutcome>(&answer);
  if (outcome == nullptr) return answer;
  // A failure here returns before the commit, which undoes the unlink as well; otherwise the event
  // would vanish from both the recording and the upcoming list.
  VORMA_TRY(recreate_scheduled_row(conn, outcome->binding, outcome->attendees));
  VORMA_TRY(worded("Failed to commit unlink txn", commit_transaction(tx)));
  return answer;
}

} // namespace vorma::app::calendar_link
