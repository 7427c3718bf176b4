/*
 * Runs upsert_calendar_meetings and find_meeting_by_calendar_event against a library database and
 * reads the results back with SQL. The fixture places connection 'c1', builds events at offsets
 * from one base time and can plant rows by hand under the same calendar key. A typical test writes
 * events, changes them or the database, writes again, then compares both the returned outcome and
 * the stored rows. Expected row text separates columns with '|' and rows with ';'.
 */
#include "app/calendar/meetings_calendar_sync.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

using calendar::AttendeeResponse;
using calendar::CalendarAttendee;
using calendar::CalendarEvent;

constexpr double kHour = 3600;
constexpr double kDay = 24 * kHour;

// The third field, which is set by position, is false for everyone, so tests vary only the answer
// and the self flag.
CalendarAttendee attendee(std::string email, std::string name,
                          AttendeeResponse response = AttendeeResponse::Accepted,
                          bool self = false) {
  return CalendarAttendee{std::move(email), std::move(name), false, self, response};
}

// The self flag decides what a refusal means: a declined answer here drops the whole event, while
// one from another attendee only removes that person.
CalendarAttendee me(AttendeeResponse response = AttendeeResponse::Accepted) {
  return attendee("me@corp.com", "Me", response, true);
}

class UpsertCalendarMeetings : public database::testing::LibraryTest {
protected:
  // The base set-up comes first because the insert needs its database. The ids 'google' and 'c1'
  // must match those that upsert() and add_row() use.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 'acct', 1, 1)");
  }

  // An event of calendar "cal", `hours` from now, one hour long.
  CalendarEvent event(std::string id, std::string title, double hours = 2) const {
    CalendarEvent e;
    e.id = std::move(id);
    e.title = std::move(title);
    // With the default of two hours the event lies ahead and inside the seven days that the
    // reconcile covers, so neither the ended rule nor the window affects it.
    e.start = base_ + hours * kHour;
    e.end = e.start + kHour;
    e.meeting_url = "https://meet.google.com/abc-defg-hij";
    e.conferencing_providers = "meet";
    e.recurring_series_id = "series-1";
    e.description = "Agenda";
    // Tests address these by position: attendees[0] is the user and attendees[1] is Ann.
    e.attendees = {me(), attendee("ann@corp.com", "Ann")};
    return e;
  }

  // Hands back the raw result so that a test can inspect a failure; upsert_ok is the shortcut for
  // runs that must succeed.
  Result<CalendarUpsertOutcome> upsert(const std::vector<CalendarEvent>& events,
                                       std::vector<std::string> patterns = {},
                                       std::string_view calendar = "cal") {
    return upsert_calendar_meetings(pool(), events, "google", "c1", calendar, patterns);
  }

  CalendarUpsertOutcome upsert_ok(const std::vector<CalendarEvent>& events,
                                  std::vector<std::string> patterns = {}) {
    auto outcome = upsert(events, std::move(patterns));
    // EXPECT is used because ASSERT cannot return from a function with a value. After a failure
    // the test goes on with an empty outcome, which the caller's own comparison then judges.
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : CalendarUpsertOutcome{};
  }

  // A row of the calendar's key, placed by hand.
  void add_row(std::string_view id, std::string_view event_id, std::string_view state,
               double scheduled_start, std::string_view calendar = "cal",
               std::string_view source = "calendar") {
    // Actual and scheduled times start out equal, with the end one hour after the start. The title
    // 'Own title' differs from the event titles in use, so finding it later shows that a sync left
    // the title alone.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                     "calendarSource, calendarConnectionId, calendarId, calendarEventId, "
                     "scheduledStartAt, scheduledEndAt) VALUES ('{0}', 'Own title', {3}, {4}, "
                     "'{2}', '{6}', 'google', 'c1', '{5}', '{1}', {3}, {4})",
                     id, event_id, state, scheduled_start, scheduled_start + kHour, calendar,
                     source));
  }

  // Ordering by state makes the text predictable when an event has two rows: 'ended', 'recording'
  // and 'restarting' all sort before 'scheduled'. The calendar is not filtered, so rows of the
  // same event id in two calendars would both appear.
  std::string row_of(std::string_view event_id, std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE calendarEventId = '{}' ORDER BY state",
                            columns, event_id));
  }

  // The list of deleted ids is empty, so comparing a whole outcome with this also asserts that
  // nothing was deleted.
  static CalendarUpsertOutcome counts(std::uint64_t created, std::uint64_t retitled,
                                      std::uint64_t updated) {
    return CalendarUpsertOutcome{{}, created, retitled, updated};
  }

  // Read once per test object, so all times in a test derive from one instant. Rounding down to a
  // whole second leaves offsets such as 0.3 or 0.4 as the only fractions.
  const double base_ = std::floor(now_seconds());
};

TEST_F(UpsertCalendarMeetings, CreatesScheduledRowsAndASecondRunChangesNothing) {
  // A title of spaces counts as blank: the row is named "New recording" and its scheduledTitle
  // stays NULL. Clearing the optional fields shows that they are stored as NULL too.
  CalendarEvent untitled = event("ev-2", "  ", 5);
  untitled.meeting_url.reset();
  untitled.conferencing_providers.reset();
  untitled.recurring_series_id.reset();
  untitled.description.reset();
  const std::vector<CalendarEvent> events{event("ev-1", "Standup"), untitled};

  vorma::testing::LogCapture logs;
  EXPECT_EQ(upsert_ok(events), counts(2, 0, 0));
  EXPECT_TRUE(logs.contains("Calendar sync: 2 created, 0 deleted, 0 retitled, 0 updated"));

  EXPECT_EQ(row_of("ev-1", "title, state, source, calendarSource, calendarConnectionId, "
                           "calendarId, meetingUrl, conferencingProviders, recurringSeriesId, "
                           "calendarDescription, scheduledTitle, humanNotes, length(id)"),
            "Standup|scheduled|calendar|google|c1|cal|https://meet.google.com/abc-defg-hij|meet|"
            "series-1|Agenda|Standup|NULL|36");
  // The times are compared inside SQL, giving 1 for each match, so the test does not depend on how
  // the database prints a double.
  EXPECT_EQ(row_of("ev-1", fmt::format("startedAt = {0}, ABS(endedAt - {1}) < 1e-6, "
                                       "scheduledStartAt = {0}, scheduledEndAt = endedAt",
                                       events[0].start, events[0].end)),
            "1|1|1|1");
  EXPECT_EQ(row_of("ev-2", "title, scheduledTitle, meetingUrl, recurringSeriesId"),
            "New recording|NULL|NULL|NULL");
  EXPECT_EQ(rows("SELECT m.calendarEventId, a.email, a.responseStatus, a.isSelf FROM "
                 "meeting_attendee a JOIN meeting m ON m.id = a.meetingId ORDER BY 1, 2"),
            "ev-1|ann@corp.com|accepted|0;ev-1|me@corp.com|accepted|1;"
            "ev-2|ann@corp.com|accepted|0;ev-2|me@corp.com|accepted|1");
  // Ann becomes one speaker taking part in both; the user is tagged on the microphone.
  EXPECT_EQ(rows("SELECT s.label, e.source, COUNT(*) FROM meeting_participant p JOIN speaker s "
                 "ON s.id = p.speakerId LEFT JOIN speaker_email e ON e.speakerId = s.id "
                 "GROUP BY s.id ORDER BY s.label"),
            "Ann|calendar-auto|2;You|NULL|2");

  // Deleting and reinserting the same attendees could leave identical contents, so the row ids and
  // creation times are what reveal a rewrite.
  const std::string attendee_rows = rows("SELECT rowid, createdAt FROM meeting_attendee");
  // Without this the summary line of the first run would still be found, and the check that an
  // idle run logs no summary would fail.
  logs.clear();
  EXPECT_EQ(upsert_ok(events), counts(0, 0, 0));
  EXPECT_FALSE(logs.contains("Calendar sync:"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "2");
  EXPECT_EQ(rows("SELECT rowid, createdAt FROM meeting_attendee"), attendee_rows)
      << "identical attendee rows are left as they are";
}

// One edit to an already synced event: `change` is applied between two runs, `expected` is the
// outcome of the second, and `columns` is a select list, possibly with subqueries, whose text must
// equal `stored`.
struct RefreshCase {
  const char* name;
  std::function<void(CalendarEvent&)> change;
  CalendarUpsertOutcome expected;
  const char* columns;
  std::string stored;
};

// The table separates stored changes from counted ones: new providers or an attendee's answer
// reach the database with all counters at zero. It also shows which absent values clear a column:
// a missing series id becomes NULL, while a missing link, description or title keeps the old one.
// A shift of 0.4 s counts as nothing, one of 3600 s as one update.
TEST_F(UpsertCalendarMeetings, RefreshesAScheduledRowOnlyWhereTheEventDiffers) {
  const std::vector<RefreshCase> cases{
      {"retitle", [](CalendarEvent& e) { e.title = "Renamed"; }, counts(0, 1, 0),
       "title, scheduledTitle", "Renamed|Renamed"},
      {"blank title keeps the old one", [](CalendarEvent& e) { e.title = " "; }, counts(0, 0, 0),
       "title, scheduledTitle", "Standup|Standup"},
      {"moved an hour", [](CalendarEvent& e) { e.start += kHour, e.end += kHour; }, counts(0, 0, 1),
       "startedAt - scheduledStartAt, endedAt - startedAt", "0.0|3600.0"},
      {"jitter under half a second", [](CalendarEvent& e) { e.start += 0.4, e.end += 0.4; },
       counts(0, 0, 0), "endedAt - startedAt", "3600.0"},
      {"new join link", [](CalendarEvent& e) { e.meeting_url = "https://zoom.us/j/1"; },
       counts(0, 0, 1), "meetingUrl", "https://zoom.us/j/1"},
      {"link gone keeps the stored one", [](CalendarEvent& e) { e.meeting_url.reset(); },
       counts(0, 0, 0), "meetingUrl", "https://meet.google.com/abc-defg-hij"},
      {"providers are refreshed uncounted",
       [](CalendarEvent& e) { e.conferencing_providers = "meet,zoom"; }, counts(0, 0, 0),
       "conferencingProviders", "meet,zoom"},
      {"description", [](CalendarEvent& e) { e.description = "New agenda"; }, counts(0, 0, 1),
       "calendarDescription", "New agenda"},
      {"description gone keeps the stored one", [](CalendarEvent& e) { e.description.reset(); },
       counts(0, 0, 0), "calendarDescription", "Agenda"},
      {"series id", [](CalendarEvent& e) { e.recurring_series_id = "series-2"; }, counts(0, 0, 1),
       "recurringSeriesId", "series-2"},
      {"series id gone", [](CalendarEvent& e) { e.recurring_series_id.reset(); }, counts(0, 0, 1),
       "recurringSeriesId", "NULL"},
      {"new attendee",
       [](CalendarEvent& e) { e.attendees.push_back(attendee("bob@corp.com", "Bob")); },
       counts(0, 0, 1), "(SELECT COUNT(*) FROM meeting_participant WHERE meetingId = meeting.id)",
       "3"},
      {"an attendee's answer is stored uncounted",
       [](CalendarEvent& e) { e.attendees[1].response_status = AttendeeResponse::Tentative; },
       counts(0, 0, 0),
       "(SELECT group_concat(responseStatus) FROM meeting_attendee WHERE "
       "meetingId = meeting.id AND email = 'ann@corp.com')",
       "tentative"},
      {"retitle and new link count once each",
       [](CalendarEvent& e) { e.title = "Both", e.meeting_url = "https://zoom.us/j/2"; },
       counts(0, 1, 1), "title, meetingUrl", "Both|https://zoom.us/j/2"},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must begin without a row, or the first run would refresh the previous case's
    // meeting instead of counting one created.
    exec("DELETE FROM meeting");
    CalendarEvent e = event("ev-1", "Standup");
    ASSERT_EQ(upsert_ok({e}), counts(1, 0, 0));
    c.change(e);
    EXPECT_EQ(upsert_ok({e}), c.expected);
    EXPECT_EQ(row_of("ev-1", c.columns), c.stored);
    // Catches a comparison that never settles, such as a kept link or a blank title being counted
    // as a difference on every run.
    EXPECT_EQ(upsert_ok({e}), counts(0, 0, 0)) << "a third run finds nothing to do";
  }
}

// The placeholder must not pass for a title somebody chose: once the event has a real one, both
// title columns take it and the run counts one retitle.
TEST_F(UpsertCalendarMeetings, ABlankTitleIsLaterReplacedByARealOne) {
  CalendarEvent e = event("ev-1", "");
  ASSERT_EQ(upsert_ok({e}), counts(1, 0, 0));
  EXPECT_EQ(row_of("ev-1", "title, scheduledTitle"), "New recording|NULL");
  e.title = "Planning";
  EXPECT_EQ(upsert_ok({e}), counts(0, 1, 0));
  EXPECT_EQ(row_of("ev-1", "title, scheduledTitle"), "Planning|Planning");
}

TEST_F(UpsertCalendarMeetings, AnEventTheUserDeclinedLosesItsRowAndIsNotWritten) {
  CalendarEvent e = event("ev-1", "Standup");
  ASSERT_EQ(upsert_ok({e}), counts(1, 0, 0));
  // Read before the second run, because the row is gone afterwards and its id is needed to check
  // the reported deletion.
  const std::string id = row_of("ev-1", "id");

  e.attendees[0] = me(AttendeeResponse::Declined);
  CalendarEvent fresh_declined = event("ev-2", "Offsite");
  fresh_declined.attendees[0] = me(AttendeeResponse::Declined);
  // Both events are listed, yet a declined one does not protect its row: ev-1's is deleted, and
  // ev-2 never gets one, so created stays 0.
  auto outcome = upsert_ok({e, fresh_declined});
  EXPECT_EQ(outcome.deleted_meeting_ids, std::vector<std::string>{id});
  EXPECT_EQ(outcome.created, 0u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "0");
}

// Contrast with a declined event: being listed is enough here to keep the row, though its contents
// are not refreshed.
TEST_F(UpsertCalendarMeetings, AnEndedEventIsNotWrittenButProtectsItsRow) {
  // The row still says tomorrow; the calendar now says the event is over.
  add_row("kept", "ev-old", "scheduled", base_ + kDay);
  CalendarEvent ended = event("ev-old", "Moved into the past");
  // The event keeps its one-hour length and ends one second before the base time, so it is already
  // over whatever fraction of a second was rounded off.
  ended.start = base_ - kHour - 1;
  ended.end = base_ - 1;
  CalendarEvent ended_new = ended;
  ended_new.id = "ev-new";

  EXPECT_EQ(upsert_ok({ended, ended_new}), counts(0, 0, 0));
  EXPECT_EQ(rows("SELECT id, title FROM meeting"), "kept|Own title");
}

TEST_F(UpsertCalendarMeetings, ATombstonedEventIsNeverRecreated) {
  // The values follow the table's column order, and the first four form the event's full key. Its
  // neighbour ev-2 shows that the skip does not stop the run.
  exec("INSERT INTO calendar_event_tombstone VALUES ('google', 'c1', 'cal', 'ev-1', 5)");
  EXPECT_EQ(upsert_ok({event("ev-1", "Deleted by the user"), event("ev-2", "Other")}),
            counts(1, 0, 0));
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting"), "ev-2");
}

// A recording that stands for this occurrence is bound and receives the join link, and no
// scheduled row is added. Otherwise it stays untouched and a scheduled row appears beside it.
TEST_F(UpsertCalendarMeetings, RecordedMeetingsOfTheEventBindOrStandAside) {
  const CalendarEvent e = event("ev-1", "Weekly");
  struct Case {
    const char* name;
    std::string state;
    double scheduled_start;
    const char* rows_after; // state, title, meetingUrl of every row of the event
  };
  // Planted rows last one hour. A live one starting 600 s early runs until 3000 s into the event
  // and overlaps; one starting two hours early ends an hour before the event and does not. For
  // ended rows the start decides: 0.3 s off is the same occurrence, seven days off is another.
  const std::vector<Case> cases{
      {"ended recording of last week's occurrence", "ended", e.start - 7 * kDay,
       "ended|Own title|NULL;scheduled|Weekly|https://meet.google.com/abc-defg-hij"},
      {"ended recording of this occurrence", "ended", e.start + 0.3,
       "ended|Own title|https://meet.google.com/abc-defg-hij"},
      {"live recording overlapping the event", "recording", e.start - 600,
       "recording|Own title|https://meet.google.com/abc-defg-hij"},
      {"restarting recording overlapping the event", "restarting", e.start + 1800,
       "restarting|Own title|https://meet.google.com/abc-defg-hij"},
      {"live recording of another occurrence", "recording", e.start - 2 * kHour,
       "recording|Own title|NULL;scheduled|Weekly|https://meet.google.com/abc-defg-hij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    add_row("rec", "ev-1", c.state, c.scheduled_start);
    ASSERT_TRUE(upsert(std::vector<CalendarEvent>{e}));
    EXPECT_EQ(row_of("ev-1", "state, title, meetingUrl"), c.rows_after);
  }
}

TEST_F(UpsertCalendarMeetings, ALiveRecordingTakesTheEventsDetailsButKeepsItsOwn) {
  const CalendarEvent e = event("ev-1", "Weekly");
  // Starting 600 s early makes the recording's own times differ from the event's, so the later
  // checks can tell which of the two was stored.
  add_row("rec", "ev-1", "recording", e.start - 600);
  // The event carries 'series-1'; a different value already in the row shows that binding does not
  // overwrite a series id.
  exec("UPDATE meeting SET recurringSeriesId = 'own-series' WHERE id = 'rec'");
  const std::string own_times = row_of("ev-1", "startedAt, endedAt");

  vorma::testing::LogCapture logs;
  // The event's title goes only to scheduledTitle while the visible title stays, so the binding
  // counts as an update and not as a retitle.
  EXPECT_EQ(upsert_ok({e}), counts(0, 0, 1));
  EXPECT_TRUE(
      logs.contains(fmt::format("calendar sync bound row=rec state=recording start={}", e.start)));
  EXPECT_EQ(row_of("ev-1", "title, recurringSeriesId, calendarDescription, "
                           "conferencingProviders, scheduledTitle"),
            "Own title|own-series|Agenda|meet|Weekly");
  EXPECT_EQ(row_of("ev-1", "startedAt, endedAt"), own_times);
  // The scheduled times do follow the event: the start moves from 600 s early to the event's own
  // start, while startedAt and endedAt stay put.
  EXPECT_EQ(
      row_of("ev-1", fmt::format("scheduledStartAt = {}, scheduledEndAt = {}", e.start, e.end)),
      "1|1");
  EXPECT_EQ(rows("SELECT email FROM meeting_attendee WHERE meetingId = 'rec' ORDER BY email"),
            "ann@corp.com;me@corp.com");
}

// An empty event list is a valid answer and still runs the reconcile. Each surviving row breaks
// exactly one condition for deletion: outside the window, annotated, not scheduled, or of another
// calendar.
TEST_F(UpsertCalendarMeetings, AnEmptyCalendarDeletesOnlyUnannotatedScheduledRowsOfTheWeek) {
  add_row("tomorrow", "a", "scheduled", base_ + kDay);
  add_row("in-six-days", "b", "scheduled", base_ + 6 * kDay);
  add_row("in-eight-days", "c", "scheduled", base_ + 8 * kDay);
  // Its start lies before now, so it falls outside the window at the near end, as the eight-day
  // row does at the far end.
  add_row("started-an-hour-ago", "d", "scheduled", base_ - kHour);
  add_row("noted", "e", "scheduled", base_ + kDay);
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('n1', 'noted', 'bring slides', 1, 1)");
  add_row("user-action", "f", "scheduled", base_ + kDay);
  // An action point created by 'user' protects its meeting just as a note does.
  exec("INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('ap', 'user-action', 'book room', 'user', 1, 1)");
  add_row("recorded", "g", "ended", base_ + kDay);
  add_row("other-calendar", "h", "scheduled", base_ + kDay, "cal-2");

  auto outcome = upsert_ok({});
  std::vector<std::string> deleted = outcome.deleted_meeting_ids;
  // Deleted ids come in the database's order, which the test does not rely on.
  std::ranges::sort(deleted);
  EXPECT_EQ(deleted, (std::vector<std::string>{"in-six-days", "tomorrow"}));
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"),
            "in-eight-days;noted;other-calendar;recorded;started-an-hour-ago;user-action");
}

TEST_F(UpsertCalendarMeetings, ExcludedAttendeesStayOutButTheUserIsAlwaysStored) {
  CalendarEvent e = event("ev-1", "Vendor call");
  e.attendees = {me(), attendee("ann@corp.com", "Ann"), attendee("bot@vendor.io", "Notetaker"),
                 attendee("x@corp.com", "Recording Bot")};
  // The patterns match either field: "*@vendor.io" drops the bot by address, and "recording*"
  // drops "Recording Bot" by name despite the capital letter. The last one matches the user, who
  // is stored all the same.
  ASSERT_EQ(upsert_ok({e}, {"*@vendor.io", "recording*", "me@corp.com"}), counts(1, 0, 0));
  EXPECT_EQ(rows("SELECT email FROM meeting_attendee ORDER BY email"), "ann@corp.com;me@corp.com");
  EXPECT_EQ(rows("SELECT email FROM speaker_email ORDER BY email"), "ann@corp.com");
}

TEST_F(UpsertCalendarMeetings, AttendeesWhoDeclineOrLeaveArePrunedAndLocksRecomputed) {
  CalendarEvent e = event("ev-1", "Review");
  e.attendees = {me(), attendee("ann@corp.com", "Ann"), attendee("bob@corp.com", "Bob"),
                 attendee("cy@corp.com", "Cy")};
  ASSERT_EQ(upsert_ok({e}), counts(1, 0, 0));
  // Everyone but the user sits on the system channel, which the user locked.
  exec("UPDATE meeting SET systemLocked = 1, micLocked = 1");
  const auto participants = [&] {
    return rows("SELECT s.label FROM meeting_participant p JOIN speaker s ON s.id = p.speakerId "
                "ORDER BY s.label");
  };
  ASSERT_EQ(participants(), "Ann;Bob;Cy;You");

  // Ann declines and Cy is missing, and both lose their place in a single counted update. Bob is
  // still on the system channel, so its lock holds.
  e.attendees = {me(), attendee("ann@corp.com", "Ann", AttendeeResponse::Declined),
                 attendee("bob@corp.com", "Bob")};
  EXPECT_EQ(upsert_ok({e}), counts(0, 0, 1));
  EXPECT_EQ(participants(), "Bob;You");
  EXPECT_EQ(row_of("ev-1", "micLocked, systemLocked"), "1|1");

  // With Bob gone nobody is left on the system channel, so its lock falls to 0; the user remains
  // on the microphone and keeps that one.
  e.attendees = {me(), attendee("bob@corp.com", "Bob", AttendeeResponse::Declined)};
  EXPECT_EQ(upsert_ok({e}), counts(0, 0, 1));
  EXPECT_EQ(participants(), "You");
  EXPECT_EQ(row_of("ev-1", "micLocked, systemLocked"), "1|0");
}

TEST_F(UpsertCalendarMeetings, AFailureEndsTheRunKeepingEarlierEventsAndSkippingTheReconcile) {
  // The reconcile would delete this row, as it lies within the week and its event is not listed.
  // Its survival shows that the failure came first.
  add_row("stale", "gone", "scheduled", base_ + kDay);
  // ABORT undoes the refused insert, and its text ends up in the error message. The missing ev-3
  // then shows that the run stopped there.
  exec("CREATE TRIGGER refuse AFTER INSERT ON meeting WHEN NEW.calendarEventId = 'ev-2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto outcome = upsert({event("ev-1", "First"), event("ev-2", "Second"), event("ev-3", "Third")});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to insert calendar meeting: refused");
  EXPECT_EQ(rows("SELECT calendarEventId FROM meeting ORDER BY 1"), "ev-1;gone");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "2") << "only ev-1's attendees";
}

TEST_F(UpsertCalendarMeetings, CalendarsOfOneConnectionKeepTheirOwnRows) {
  ASSERT_EQ(upsert_ok({event("shared-id", "On cal")}), counts(1, 0, 0));
  // The same event id under another calendar must create its own row, neither refreshing nor
  // deleting the one in "cal".
  auto other = upsert({event("shared-id", "On cal-2")}, {}, "cal-2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->created, 1u);
  EXPECT_TRUE(other->deleted_meeting_ids.empty());
  EXPECT_EQ(rows("SELECT calendarId, title FROM meeting ORDER BY calendarId"),
            "cal|On cal;cal-2|On cal-2");
}

// ---- find_meeting_by_calendar_event ----

TEST_F(UpsertCalendarMeetings, FindPrefersTheScheduledRowThenTheLatestRecording) {
  const double start = base_ + kDay;
  add_row("rec-early", "ev", "ended", start);
  add_row("rec-late", "ev", "ended", start + 0.2);
  // The recording now began 100.2 s after the requested start, yet it must still be found: its
  // scheduled start, 0.2 s off, identifies the occurrence.
  exec("UPDATE meeting SET startedAt = startedAt + 100 WHERE id = 'rec-late'");
  // The writer is held only while the lambda runs, which leaves it free for the row added between
  // the two calls.
  const auto find = [&] {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto found =
        find_meeting_by_calendar_event(**writer, "google", "c1", "cal", "ev", start, start + kHour);
    EXPECT_TRUE(found) << found.error().message;
    return found && *found ? (*found)->id : std::string("none");
  };
  EXPECT_EQ(find(), "rec-late");
  // Five hours off the requested start, this row still wins, so a scheduled row is not matched by
  // time.
  add_row("sched", "ev", "scheduled", start + 5 * kHour);
  EXPECT_EQ(find(), "sched");

  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto none = find_meeting_by_calendar_event(**writer, "google", "c1", "other-cal", "ev", start,
                                             start + kHour);
  ASSERT_TRUE(none);
  // No match is a success holding an empty optional, not an error.
  EXPECT_FALSE(*none);
}

TEST_F(UpsertCalendarMeetings, FindNamesTheEventWhenARowCannotBeRead) {
  add_row("broken", "ev", "scheduled", base_ + kDay);
  // Text in the lock column makes the row match the query but fail when it is converted to a
  // meeting.
  exec("UPDATE meeting SET micLocked = 'x' WHERE id = 'broken'");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto found = find_meeting_by_calendar_event(**writer, "google", "c1", "cal", "ev", base_ + kDay,
                                              base_ + kDay + kHour);
  ASSERT_FALSE(found);
  // Only the prefix is compared, because the detail after it comes from the failed read.
  EXPECT_TRUE(found.error().message.starts_with(
      "Failed to find meeting by calendar event (google, c1, ev): "))
      << found.error().message;
}

} // namespace
} // namespace vorma::app::calendar
