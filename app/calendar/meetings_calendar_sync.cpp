#include "app/calendar/meetings_calendar_sync.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "app/calendar/attendee_exclusions.h"
#include "app/calendar/attendees.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meetings_lifecycle.h"
#include "app/meetings/stale_scheduled.h"
#include "app/speaker/channel_locks.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
using database::Connection;
using database::DbPool;
using database::numbered_placeholders;
using database::SqlValue;
using database::worded;

namespace {

using calendar::AttendeeArg;
using calendar::CalendarEvent;

constexpr std::string_view kRowTarget = "vorma_app::database::meetings_calendar_sync";
constexpr std::string_view kSummaryTarget = "vorma_app::calendar::sync";

// Two calendar times within half a second are the same time.
constexpr double kSameTimeSeconds = 0.5;
// Rows this far ahead are the ones a run can see disappear from the calendar.
constexpr double kReconcileHorizonSeconds = 7 * 24 * 3600.0;
constexpr std::string_view kUntitled = "New recording";
constexpr std::string_view kBindingSource = "calendar-auto";

// The three texts that, with an event id, name one calendar event.
struct CalendarKey {
  std::string_view source;
  std::string_view connection_id;
  std::string_view calendar_id;
};

// What writing one event changed, as far as the outcome counts it.
struct EventChanges {
  bool created = false;
  bool retitled = false;
  bool timing = false;
  bool meeting_url = false;
  bool description = false;
  bool recurring_series = false;
  bool attendee_set = false;
  bool participants_pruned = false;
  bool channel_locks = false;

  bool updated() const {
    return timing || meeting_url || description || recurring_series || attendee_set ||
           participants_pruned || channel_locks;
  }
};

bool is_blank(std::string_view text) { return text::unicode_trim(text).empty(); }

// The title as stored for scheduling: none for a blank one.
std::optional<std::string> scheduled_title_of(const CalendarEvent& event) {
  if (is_blank(event.title)) return std::nullopt;
  return event.title;
}

bool declined_by_self(const CalendarEvent& event) {
  return std::ranges::any_of(event.attendees, [](const calendar::CalendarAttendee& a) {
    return a.is_self && a.response_status == calendar::AttendeeResponse::Declined;
  });
}

// The event's attendees minus the excluded ones; the user's own row always
// stays so that the meeting keeps knowing who the user is.
std::vector<AttendeeArg> attendees_to_store(const CalendarEvent& event,
                                            const calendar::ExclusionMatchers& exclusions) {
  std::vector<AttendeeArg> kept;
  kept.reserve(event.attendees.size());
  for (const calendar::CalendarAttendee& a : event.attendees) {
    if (!a.is_self && exclusions.excludes(a.name, a.email)) continue;
    kept.push_back(AttendeeArg{a.email, a.name,
                               std::string(calendar::attendee_response_name(a.response_status)),
                               a.is_organiser, a.is_self});
  }
  return kept;
}

Result<bool> is_tombstoned(DbPool& pool, const CalendarKey& key, std::string_view event_id) {
  constexpr std::string_view kPrepare = "Failed to prepare tombstone lookup";
  constexpr std::string_view kQuery = "Failed to query tombstone lookup";
  VORMA_ASSIGN_OR_RETURN(auto writer, worded(kPrepare, pool.lock_writer()));
  VORMA_ASSIGN_OR_RETURN(
      auto stmt, worded(kPrepare, writer.connection().prepare_cached(
                                      "SELECT 1 FROM calendar_event_tombstone "
                                      "WHERE calendarSource = ?1 AND calendarConnectionId = ?2 "
                                      "AND calendarId = ?3 AND calendarEventId = ?4 LIMIT 1")));
  VORMA_TRY(
      worded(kQuery, stmt.bind_all(key.source, key.connection_id, key.calendar_id, event_id)));
  return worded(kQuery, stmt.step());
}

Result<std::string> insert_meeting(Connection& conn, const CalendarKey& key,
                                   const CalendarEvent& event) {
  std::string id = new_uuid_v4();
  const std::optional<std::string> scheduled_title = scheduled_title_of(event);
  const std::string title = scheduled_title ? event.title : std::string(kUntitled);
  // Whole minutes are not taken: this is the event's end up to rounding.
  const double ended_at = event.start + ((event.end - event.start) / 60.0) * 60.0;
  auto inserted = run_statement(
      conn,
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
      "calendarEventId, calendarSource, calendarConnectionId, calendarId, meetingUrl, "
      "recurringSeriesId, conferencingProviders, calendarDescription, scheduledStartAt, "
      "scheduledEndAt, scheduledTitle) "
      "VALUES (?1, ?2, ?3, ?4, 'scheduled', 'calendar', NULL, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "?12, ?3, ?4, ?13)",
      id, title, event.start, ended_at, event.id, key.source, key.connection_id, key.calendar_id,
      event.meeting_url, event.recurring_series_id, event.conferencing_providers, event.description,
      scheduled_title);
  if (!inserted) return worded("Failed to insert calendar meeting", inserted.error());
  return id;
}

// Sets `column` to `value` when the event has a value the row lacks.
Result<bool> refresh_text(Connection& conn, std::string_view meeting_id, std::string_view column,
                          const std::optional<std::string>& stored,
                          const std::optional<std::string>& value, std::string_view phrase) {
  if (!value || stored == value) return false;
  VORMA_TRY(worded(
      phrase, run_statement(conn, fmt::format("UPDATE meeting SET {} = ?1 WHERE id = ?2", column),
                            *value, meeting_id)));
  return true;
}

// Brings a found row up to the event. A row still 'scheduled' follows the
// event entirely; a recording keeps its own title, times and series and takes
// the scheduling details, the join link and the description.
Result<EventChanges> refresh_meeting(Connection& conn, const meetings::Meeting& row,
                                     const CalendarEvent& event) {
  EventChanges changes;
  const bool scheduled = row.state == "scheduled";
  const std::string& id = row.id;

  VORMA_TRY(worded("Failed to refresh scheduled window",
                   run_statement(conn,
                                 "UPDATE meeting SET scheduledStartAt = ?1, scheduledEndAt = ?2, "
                                 "scheduledTitle = COALESCE(?3, scheduledTitle) WHERE id = ?4 "
                                 "AND (scheduledStartAt IS NOT ?1 OR scheduledEndAt IS NOT ?2 "
                                 "OR (?3 IS NOT NULL AND scheduledTitle IS NOT ?3))",
                                 event.start, event.end, scheduled_title_of(event), id)));

  if (scheduled && !is_blank(event.title) && row.title != event.title) {
    VORMA_TRY(worded(
        "Failed to refresh calendar meeting title",
        run_statement(conn, "UPDATE meeting SET title = ?1 WHERE id = ?2", event.title, id)));
    changes.retitled = true;
  }

  if (scheduled && (!row.ended_at || std::abs(row.started_at - event.start) > kSameTimeSeconds ||
                    std::abs(*row.ended_at - event.end) > kSameTimeSeconds)) {
    VORMA_TRY(
        worded("Failed to refresh calendar meeting timing",
               run_statement(conn, "UPDATE meeting SET startedAt = ?1, endedAt = ?2 WHERE id = ?3",
                             event.start, event.end, id)));
    changes.timing = true;
  }

  // An event without a link or description never clears the row's: a link
  // the user or an earlier sync stored stays usable.
  VORMA_ASSIGN_OR_RETURN(changes.meeting_url,
                         refresh_text(conn, id, "meetingUrl", row.meeting_url, event.meeting_url,
                                      "Failed to refresh calendar meeting URL"));
  VORMA_TRY(refresh_text(conn, id, "conferencingProviders", row.conferencing_providers,
                         event.conferencing_providers, "Failed to refresh conferencing providers"));
  VORMA_ASSIGN_OR_RETURN(changes.description,
                         refresh_text(conn, id, "calendarDescription", row.calendar_description,
                                      event.description, "Failed to refresh calendar description"));

  if (scheduled && row.recurring_series_id != event.recurring_series_id) {
    VORMA_TRY(worded("Failed to refresh calendar recurring series id",
                     run_statement(conn, "UPDATE meeting SET recurringSeriesId = ?1 WHERE id = ?2",
                                   event.recurring_series_id, id)));
    changes.recurring_series = true;
  }
  return changes;
}

struct AttendeeDelta {
  // Stored addresses that no longer belong to an attendee who has not declined.
  std::vector<std::string> removed_emails;
  // Whether the stored addresses differ from the new ones as a set.
  bool set_changed = false;
  // Whether the stored rows already say exactly what the event says.
  bool rows_unchanged = false;
};

using AttendeeFields =
    std::tuple<std::optional<std::string>, std::optional<std::string>, std::string, bool, bool>;

// Rows compared by content, whatever order they were stored or listed in.
bool same_attendee_rows(std::span<const calendar::MeetingAttendee> stored,
                        std::span<const AttendeeArg> incoming) {
  if (stored.size() != incoming.size()) return false;
  std::vector<AttendeeFields> a;
  std::vector<AttendeeFields> b;
  a.reserve(stored.size());
  b.reserve(incoming.size());
  for (const calendar::MeetingAttendee& x : stored)
    a.emplace_back(x.email, x.name, x.response_status, x.is_organiser, x.is_self);
  for (const AttendeeArg& x : incoming)
    b.emplace_back(x.email, x.name, x.response_status, x.is_organiser, x.is_self);
  std::ranges::sort(a);
  std::ranges::sort(b);
  return a == b;
}

AttendeeDelta attendee_delta(std::span<const calendar::MeetingAttendee> stored,
                             std::span<const AttendeeArg> incoming) {
  std::set<std::string_view> incoming_all;
  std::set<std::string_view> incoming_taking_part;
  for (const AttendeeArg& a : incoming) {
    if (!a.email) continue;
    incoming_all.insert(*a.email);
    if (a.response_status != "declined") incoming_taking_part.insert(*a.email);
  }
  AttendeeDelta delta;
  std::set<std::string_view> stored_all;
  for (const calendar::MeetingAttendee& a : stored) {
    if (!a.email) continue;
    stored_all.insert(*a.email);
    if (!incoming_taking_part.contains(*a.email)) delta.removed_emails.push_back(*a.email);
  }
  delta.set_changed = stored_all != incoming_all;
  delta.rows_unchanged = same_attendee_rows(stored, incoming);
  return delta;
}

// One event in one transaction on the writer: its row found or made,
// refreshed, and its attendees and people brought in line.
Result<EventChanges> write_event(DbPool& pool, const CalendarKey& key, const CalendarEvent& event,
                                 std::span<const AttendeeArg> attendees) {
  constexpr std::string_view kBegin = "Failed to begin upsert txn";
  VORMA_ASSIGN_OR_RETURN(auto writer, worded(kBegin, pool.lock_writer()));
  Connection& conn = writer.connection();
  VORMA_ASSIGN_OR_RETURN(auto tx, worded(kBegin, conn.begin()));

  VORMA_ASSIGN_OR_RETURN(auto found, find_meeting_by_calendar_event(
                                         conn, key.source, key.connection_id, key.calendar_id,
                                         event.id, event.start, event.end));
  EventChanges changes;
  std::string meeting_id;
  bool was_scheduled = false;
  AttendeeDelta delta;
  if (!found) {
    VORMA_ASSIGN_OR_RETURN(meeting_id, insert_meeting(conn, key, event));
    changes.created = true;
  } else {
    meeting_id = found->id;
    was_scheduled = found->state == "scheduled";
    if (!was_scheduled)
      log::debug(kRowTarget, "calendar sync bound row={} state={} start={}", meeting_id,
                 found->state, event.start);
    VORMA_ASSIGN_OR_RETURN(auto stored, calendar::get_meeting_attendees(conn, meeting_id));
    delta = attendee_delta(stored, attendees);
    VORMA_ASSIGN_OR_RETURN(changes, refresh_meeting(conn, *found, event));
    changes.attendee_set = delta.set_changed;
  }

  VORMA_TRY(meetings::tag_device_owner_participant(conn, meeting_id));
  // Rewriting identical rows would only restamp them, and would make every
  // unchanged event of every poll a real write with its own disk flush.
  if (!delta.rows_unchanged)
    VORMA_TRY(calendar::replace_meeting_attendees(conn, meeting_id, attendees));
  VORMA_TRY(calendar::seed_speakers_from_attendees(conn, meeting_id, kBindingSource));
  if (was_scheduled && !delta.removed_emails.empty()) {
    VORMA_ASSIGN_OR_RETURN(
        auto pruned, calendar::prune_declined_participants(conn, meeting_id, delta.removed_emails));
    if (pruned > 0) {
      changes.participants_pruned = true;
      VORMA_ASSIGN_OR_RETURN(auto released, speaker::recompute_channel_locks(conn, meeting_id));
      changes.channel_locks = released.any();
    }
  }

  VORMA_TRY(worded("Failed to commit upsert txn", commit_transaction(tx)));
  return changes;
}

// Deletes the calendar's scheduled rows of the next seven days whose event
// the run did not list, sparing those holding anything of the user's.
Result<std::vector<std::string>> reconcile(DbPool& pool, const CalendarKey& key,
                                           std::span<const CalendarEvent* const> kept, double now) {
  constexpr std::string_view kFailed = "Failed to reconcile calendar meetings";
  // NOT IN ('') keeps the statement valid, and deleting, for an empty list.
  const std::string listed =
      kept.empty() ? std::string("''") : numbered_placeholders(kept.size(), 6);
  const std::string sql =
      fmt::format("DELETE FROM meeting WHERE state = 'scheduled' AND source = 'calendar' "
                  "AND calendarSource = ?1 AND calendarConnectionId = ?2 AND calendarId = ?3 "
                  "AND COALESCE(scheduledStartAt, startedAt) BETWEEN ?4 AND ?5 "
                  "AND calendarEventId NOT IN ({}) AND NOT {} RETURNING id",
                  listed, meetings::kAnnotatedMeetingCondition);

  std::vector<SqlValue> values;
  values.reserve(5 + kept.size());
  values.emplace_back(std::string(key.source));
  values.emplace_back(std::string(key.connection_id));
  values.emplace_back(std::string(key.calendar_id));
  values.emplace_back(now);
  values.emplace_back(now + kReconcileHorizonSeconds);
  for (const CalendarEvent* event : kept)
    values.emplace_back(event->id);

  VORMA_ASSIGN_OR_RETURN(auto writer, worded(kFailed, pool.lock_writer()));
  // Its text changes with the number of events: prepared once, not cached.
  VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kFailed, writer.connection().prepare(sql)));
  VORMA_TRY(worded(kFailed, stmt.bind_list(values)));
  return worded(kFailed, collect_first_texts(stmt));
}

} // namespace

void CalendarUpsertOutcome::absorb(const CalendarUpsertOutcome& other) {
  deleted_meeting_ids.insert(deleted_meeting_ids.end(), other.deleted_meeting_ids.begin(),
                             other.deleted_meeting_ids.end());
  created += other.created;
  retitled += other.retitled;
  updated += other.updated;
}

bool CalendarUpsertOutcome::changed() const {
  return !deleted_meeting_ids.empty() || created != 0 || retitled != 0 || updated != 0;
}

Result<CalendarUpsertOutcome>
upsert_calendar_meetings(DbPool& pool, std::span<const calendar::CalendarEvent> events,
                         std::string_view calendar_source, std::string_view connection_id,
                         std::string_view calendar_id,
                         std::span<const std::string> excluded_attendee_patterns) {
  const double now = now_seconds();
  const CalendarKey key{calendar_source, connection_id, calendar_id};

  // An event the user declined is treated as absent, so its row goes below.
  std::vector<const CalendarEvent*> kept;
  kept.reserve(events.size());
  for (const CalendarEvent& event : events)
    if (!declined_by_self(event)) kept.push_back(&event);

  const calendar::ExclusionMatchers exclusions =
      calendar::attendee_exclusions(excluded_attendee_patterns);

  CalendarUpsertOutcome outcome;
  for (const CalendarEvent* event : kept) {
    // An ended event is not written, yet stays listed: its row is not deleted.
    if (now > event->end) continue;
    VORMA_ASSIGN_OR_RETURN(bool tombstoned, is_tombstoned(pool, key, event->id));
    if (tombstoned) continue;
    const std::vector<AttendeeArg> attendees = attendees_to_store(*event, exclusions);
    VORMA_ASSIGN_OR_RETURN(auto changes, write_event(pool, key, *event, attendees));
    if (changes.created) {
      ++outcome.created;
      continue;
    }
    if (changes.retitled) ++outcome.retitled;
    if (changes.updated()) ++outcome.updated;
  }

  VORMA_ASSIGN_OR_RETURN(outcome.deleted_meeting_ids, reconcile(pool, key, kept, now));

  if (outcome.changed())
    log::info(kSummaryTarget, "Calendar sync: {} created, {} deleted, {} retitled, {} updated",
              outcome.created, outcome.deleted_meeting_ids.size(), outcome.retitled,
              outcome.updated);
  return outcome;
}

Result<std::optional<meetings::Meeting>>
find_meeting_by_calendar_event(Connection& conn, std::string_view calendar_source,
                               std::string_view connection_id, std::string_view calendar_id,
                               std::string_view event_id, double start, double end) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to find meeting by calendar event ({}, {}, {}): {}", calendar_source,
                connection_id, event_id, e.message);
  };
  // A recorded meeting of another occurrence (its scheduled start elsewhere,
  // not a live recording overlapping this one) does not stand for this one.
  static const std::string sql =
      fmt::format("SELECT {} FROM meeting "
                  "WHERE calendarSource = ?1 AND calendarConnectionId = ?2 AND calendarId = ?3 "
                  "AND calendarEventId = ?4 "
                  "AND (?5 IS NULL OR state = 'scheduled' OR scheduledStartAt IS NULL "
                  "OR ABS(scheduledStartAt - ?5) <= 0.5 "
                  "OR (state IN ('recording', 'restarting') "
                  "AND ?5 < COALESCE(scheduledEndAt, scheduledStartAt) AND ?6 > scheduledStartAt)) "
                  "ORDER BY (state = 'scheduled') DESC, startedAt DESC LIMIT 1",
                  meetings::kMeetingColumns);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt)
    return fail("Failed to prepare find_meeting_by_calendar_event: {}", stmt.error().message);
  if (auto bound =
          stmt->bind_all(calendar_source, connection_id, calendar_id, event_id, start, end);
      !bound)
    return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return std::optional<meetings::Meeting>();
  auto meeting = meetings::meeting_from_row(*stmt);
  if (!meeting) return failed(meeting.error());
  return std::optional<meetings::Meeting>(std::move(*meeting));
}

} // namespace vorma::app::calendar
