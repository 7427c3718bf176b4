/*
 * Creates, updates and cancels planned meetings on behalf of a caller that may know them by an
 * external reference. Each public call takes the writer, opens one transaction, lets a decision
 * function look up the meeting and act, and commits. Refusals such as an already recorded or
 * hidden meeting are ordinary outcomes with a status; only errors leave the transaction
 * uncommitted. Both paths judge a meeting by the same SQL status expression, so they agree on what
 * still counts as planned. Because lookup and change share the transaction, the decision still
 * holds when the write runs.
 */
#include "app/meetings/meeting_schedule.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/meetings/stale_scheduled.h"
#include "app/speaker/channel_locks.h"
#include "app/speaker/store/speaker_emails.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::meetings {
namespace {

// How far a meeting with a reference got: still only planned, over without
// anything heard, or recorded (or being recorded).
constexpr std::string_view kStatusExpression =
    "CASE WHEN meeting.state = 'scheduled' THEN 'scheduled'\n"
    "      WHEN meeting.state = 'ended'\n"
    "           AND NOT EXISTS (SELECT 1 FROM segment WHERE segment.meetingId = meeting.id)\n"
    "      THEN 'ended' ELSE 'recorded' END";

// What the schedule path needs to know about a meeting that already has the reference. `status` is
// one of the three words kStatusExpression yields, and `visible` says whether the caller's access
// mode may see it.
struct Existing {
  std::string id;
  std::string status;
  bool visible = false;
};

// The query selects a constant, so whether step() finds a row is the whole answer.
Result<bool> tombstoned(database::Connection& conn, std::string_view external_ref) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read tombstone: {}", e.message);
  };
  auto stmt =
      conn.prepare_cached("SELECT 1 FROM external_meeting_tombstone WHERE externalRef = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(external_ref); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  stmt->reset();
  return *row;
}

// Selects visibility as a column and does not filter on it. A hidden meeting is thus told apart
// from an absent one; if it were filtered out, the caller would go on to create a second meeting
// with the same reference.
Result<std::optional<Existing>> find_by_reference(database::Connection& conn,
                                                  std::string_view external_ref,
                                                  std::uint8_t access_mode) {
  const auto failed = [](const Error& e) {
    return fail("Failed to look up scheduled meeting: {}", e.message);
  };
  // An access mode without a restriction yields no clause, and the constant 1 then marks each row
  // as visible.
  const std::string visible =
      database::optional_sql_clause(access_mode, "agentWorkspaceId").value_or("1");
  auto stmt = conn.prepare_cached(fmt::format(
      "SELECT id, {}, {} FROM meeting WHERE externalRef = ?1", kStatusExpression, visible));
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(external_ref); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<Existing>();
  auto id = stmt->get<std::string>(0);
  if (!id) return failed(id.error());
  auto status = stmt->get<std::string>(1);
  if (!status) return failed(status.error());
  auto seen = stmt->get<bool>(2);
  if (!seen) return failed(seen.error());
  Existing existing{std::move(*id), std::move(*status), *seen};
  // The values have been moved into `existing` by now, so ending the read here loses nothing.
  stmt->reset();
  return std::optional<Existing>(std::move(existing));
}

// The stored addresses of current attendees that the new list no longer
// invites (left out, or now declined), compared trimmed and lower-cased.
std::vector<std::string> dropped_addresses(const std::vector<calendar::MeetingAttendee>& current,
                                           const std::vector<calendar::AttendeeArg>& requested) {
  std::set<std::string, std::less<>> still_invited;
  // A declined attendee is not added, so an address that is stored and now declined counts as
  // dropped, just like one left out.
  for (const calendar::AttendeeArg& a : requested)
    if (a.email && a.response_status != "declined")
      still_invited.insert(speaker::store::normalize_email(*a.email));
  std::vector<std::string> dropped;
  for (const calendar::MeetingAttendee& a : current)
    if (a.email && !still_invited.contains(speaker::store::normalize_email(*a.email)))
      dropped.push_back(*a.email);
  return dropped;
}

// The row must exist before the reference and attendees can be attached to its id. A failure in a
// later step returns an error, and the caller's transaction then takes the inserted row back too.
Result<ScheduleOutcome> create(database::Connection& conn, const ScheduleRequest& request) {
  const std::string id = new_uuid_v4();
  VORMA_TRY(insert_manual_meeting(conn, id, request.title, request.start, request.end, std::nullopt,
                                  request.meeting_url.value()));
  if (auto keyed = database::run_statement(
          conn, "UPDATE meeting SET externalRef = ?2, calendarDescription = ?3 WHERE id = ?1", id,
          request.external_ref, request.calendar_description.value());
      !keyed)
    return fail("Failed to key scheduled meeting: {}", keyed.error().message);
  // No list means the request says nothing about attendees. An empty list is different and still
  // goes through the replacement.
  if (request.attendees) {
    VORMA_TRY(calendar::replace_meeting_attendees(conn, id, *request.attendees));
    VORMA_TRY(calendar::bind_attendees_to_speakers(conn, id, kScheduleBindingSource));
  }
  return ScheduleOutcome{ScheduleStatus::Created, id};
}

// Title and times are always overwritten from the request, while link, description and attendees
// change only when the request gives them. Expects a meeting that is still planned;
// decide_and_apply has turned the others away.
Result<ScheduleOutcome> update(database::Connection& conn, const std::string& id,
                               const ScheduleRequest& request) {
  // Stays null when the request has no real title, so humanTitle and scheduledTitle are cleared
  // while `title` still gets the effective one.
  std::optional<std::string> human_title;
  if (title_present(request.title)) human_title = request.title;
  // ?4 and ?5 each fill two columns, which keeps startedAt and endedAt equal to the planned times
  // for as long as the meeting is only scheduled.
  if (auto updated = database::run_statement(
          conn,
          "UPDATE meeting SET title = ?2, humanTitle = ?3, scheduledTitle = ?3, startedAt = ?4, "
          "scheduledStartAt = ?4, endedAt = ?5, scheduledEndAt = ?5 WHERE id = ?1",
          id, effective_manual_title(request.title), human_title, request.start, request.end);
      !updated)
    return fail("Failed to update scheduled meeting: {}", updated.error().message);

  const std::pair<std::string_view, const TextPatch*> patches[] = {
      {"meetingUrl", &request.meeting_url},
      {"calendarDescription", &request.calendar_description},
  };
  // SQL cannot bind a column name, so it is formatted into the statement; the names come only from
  // the fixed table above.
  for (const auto& [column, patch] : patches) {
    if (!patch->given()) continue;
    if (auto set = database::run_statement(
            conn, fmt::format("UPDATE meeting SET {} = ?2 WHERE id = ?1", column), id,
            patch->value());
        !set)
      return fail("Failed to update {}: {}", column, set.error().message);
  }

  if (request.attendees) {
    // Has to be read before the replacement below, which overwrites the very list that the new one
    // is compared with.
    VORMA_ASSIGN_OR_RETURN(auto current, calendar::get_meeting_attendees(conn, id));
    const auto dropped = dropped_addresses(current, *request.attendees);
    VORMA_TRY(calendar::replace_meeting_attendees(conn, id, *request.attendees));
    VORMA_TRY(calendar::bind_attendees_to_speakers(conn, id, kScheduleBindingSource));
    // Works from the addresses found before the replacement, since the new list no longer shows
    // who was left out. Channel locks are recomputed only if this removed a participant.
    VORMA_ASSIGN_OR_RETURN(auto pruned, calendar::prune_declined_participants(conn, id, dropped));
    if (pruned > 0) VORMA_TRY(speaker::recompute_channel_locks(conn, id));
  }
  return ScheduleOutcome{ScheduleStatus::Updated, id};
}

// Everything between begin and commit; the outcome or the error that rolls
// the transaction back.
Result<ScheduleOutcome> decide_and_apply(database::Connection& conn,
                                         const ScheduleRequest& request) {
  // Stays empty when the request has no reference. Such a request is never matched to a stored
  // meeting, so repeating it creates another one.
  std::optional<Existing> existing;
  if (request.external_ref) {
    // Comes before the lookup, so a tombstoned reference is refused whether or not a meeting still
    // carries it.
    VORMA_ASSIGN_OR_RETURN(auto gone, tombstoned(conn, *request.external_ref));
    if (gone) return ScheduleOutcome{ScheduleStatus::Tombstoned, std::nullopt};

    VORMA_ASSIGN_OR_RETURN(auto found,
                           find_by_reference(conn, *request.external_ref, request.access_mode));
    existing = std::move(found);
    if (existing) {
      // Checked before the status, and answered without an id, so the caller learns neither the id
      // nor the state of a meeting it may not see.
      if (!existing->visible) return ScheduleOutcome{ScheduleStatus::NotVisible, std::nullopt};
      if (existing->status == "ended")
        return ScheduleOutcome{ScheduleStatus::AlreadyOver, existing->id};
      if (existing->status == "recorded")
        return ScheduleOutcome{ScheduleStatus::AlreadyRecorded, existing->id};
    }
  }
  // Comes after the status checks, so a recorded meeting is reported as recorded even when the
  // requested end has passed. An end equal to the present already counts as over. A planned
  // meeting found by reference is left unchanged here, and only its id is returned.
  if (request.end <= now_seconds()) {
    std::optional<std::string> id;
    if (existing) id = existing->id;
    return ScheduleOutcome{ScheduleStatus::AlreadyOver, std::move(id)};
  }
  // Only a visible meeting that is still scheduled gets this far, because the checks above
  // returned for the other cases.
  if (existing) return update(conn, existing->id, request);
  return create(conn, request);
}

// The facts the cancel decision weighs. `annotated` is the result of kAnnotatedMeetingCondition
// and leads to keeping the meeting.
struct CancelCandidate {
  std::string id;
  std::string status;
  std::string source;
  bool annotated = false;
};

// Finds the meeting by id or by external reference, as the lookup says. The column name is one of
// two literals, while the value itself is bound.
Result<std::optional<CancelCandidate>> find_cancel_candidate(database::Connection& conn,
                                                             const CancelLookup& lookup,
                                                             std::uint8_t access_mode) {
  const auto failed = [](const Error& e) {
    return fail("Failed to look up meeting to cancel: {}", e.message);
  };
  std::string sql = fmt::format("SELECT id, {}, source, {} FROM meeting WHERE {} = ?1",
                                kStatusExpression, kAnnotatedMeetingCondition,
                                lookup.by == CancelLookup::By::Id ? "id" : "externalRef");
  // Here the access clause does filter, unlike in find_by_reference: a meeting the caller may not
  // see gives no row and is reported as not found.
  if (auto clause = database::optional_sql_clause(access_mode, "agentWorkspaceId"))
    sql += " AND " + *clause;
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(lookup.value); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<CancelCandidate>();
  CancelCandidate candidate;
  // The indexes follow the select list: id, status, source, then the annotated flag at 3. A column
  // added to the query has to keep these in step.
  for (auto [index, field] : {std::pair{0, &candidate.id}, std::pair{1, &candidate.status},
                              std::pair{2, &candidate.source}}) {
    auto value = stmt->get<std::string>(index);
    if (!value) return failed(value.error());
    *field = std::move(*value);
  }
  auto annotated = stmt->get<bool>(3);
  if (!annotated) return failed(annotated.error());
  candidate.annotated = *annotated;
  stmt->reset();
  return std::optional<CancelCandidate>(std::move(candidate));
}

// The first matching reason wins, so the order decides what the caller is told. A planned calendar
// meeting that is also open answers FromCalendar, not KeptOpen. Only a planned meeting that is not
// from the calendar, not open and not annotated is deleted.
Result<CancelOutcome> decide_cancel(database::Connection& conn, const CancelLookup& lookup,
                                    std::uint8_t access_mode,
                                    const std::optional<std::string>& open_meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto found, find_cancel_candidate(conn, lookup, access_mode));
  if (!found) return CancelOutcome{CancelStatus::NotFound, std::nullopt};
  const auto answer = [&](CancelStatus status) { return CancelOutcome{status, found->id}; };
  if (found->status == "ended") return answer(CancelStatus::Ended);
  if (found->status == "recorded") return answer(CancelStatus::Recorded);
  if (found->source == "calendar") return answer(CancelStatus::FromCalendar);
  // An empty optional never equals a string, so with no meeting open this check does not apply.
  if (open_meeting_id == found->id) return answer(CancelStatus::KeptOpen);
  if (found->annotated) return answer(CancelStatus::KeptContent);
  // Repeats the state condition in the statement, so the deletion itself is limited to planned
  // meetings and does not rest on the checks above alone.
  if (auto deleted = database::run_statement(
          conn, "DELETE FROM meeting WHERE id = ?1 AND state = 'scheduled'", found->id);
      !deleted)
    return fail("Failed to cancel meeting {}: {}", found->id, deleted.error().message);
  return answer(CancelStatus::Cancelled);
}

} // namespace

// Holds the writer from lookup to commit, so no other holder of it can change the meeting in
// between. Refusals pass through the commit as well, with nothing written.
Result<CancelOutcome> cancel_scheduled_meeting(database::DbPool& db, const CancelLookup& lookup,
                                               std::uint8_t access_mode,
                                               const std::optional<std::string>& open_meeting_id) {
  auto writer = db.lock_writer();
  if (!writer) return fail("Failed to begin cancel transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin cancel transaction: {}", tx.error().message);
  auto outcome = decide_cancel(tx->connection(), lookup, access_mode, open_meeting_id);
  if (!outcome) return outcome;
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit cancel transaction: {}", committed.error().message);
  return outcome;
}

// `tx` is declared after `writer` and so is destroyed first: on an early return the transaction
// ends before the writer is given up. The outcome is returned only after the commit succeeds, so
// Created or Updated means the change is stored.
Result<ScheduleOutcome> schedule(database::DbPool& db, const ScheduleRequest& request) {
  auto writer = db.lock_writer();
  if (!writer) return fail("Failed to begin schedule transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin schedule transaction: {}", tx.error().message);
  auto outcome = decide_and_apply(tx->connection(), request);
  if (!outcome) return outcome; // the transaction rolls back as it goes
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit schedule transaction: {}", committed.error().message);
  return outcome;
}

} // namespace vorma::app::meetings
