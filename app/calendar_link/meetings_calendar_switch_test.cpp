/*
 * Runs the functions that link, relink, restore and undo calendar bindings against a real database
 * and checks the rows they leave behind. Each test stores meetings with plain SQL through the
 * fixture, calls the function, and compares text read back from the tables. Tests of refused calls
 * take a library() snapshot first and expect the same text afterwards. The undo tests feed the
 * outcome of a preceding switch or unlink into the undo call, so that outcome has to be taken
 * before the undo runs.
 */
#include "app/calendar_link/meetings_calendar_switch.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/calendar_link/testing/calendar_link_library.h"
#include "app/database/pool.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar_link {
namespace {

// The read helpers return a query result as one string, with columns joined by '|' and rows by
// ';', so two attendees read as "ann|11.0;bob|12.0". The SQL is built by splicing text between
// quotes, so the ids and titles handed to these helpers must not contain a single quote.
class CalendarLinkTxn : public testing::CalendarLinkLibrary {
protected:
  // The calendar columns of event `event`, starting `start_in` seconds from now.
  std::string binding_values(std::string_view event, std::string_view scheduled_title,
                             double start_in = 3600) {
    // The default start lies an hour ahead and the end half an hour after that. An event that has
    // not ended still counts as relevant to recreate_scheduled_row, which the tests that expect a
    // scheduled row to come back depend on.
    const double start = now_seconds() + start_in;
    return fmt::format("'{}', 'google', 'c1', 'cal', 'https://meet.google.com/{}', {}, {}, {}, "
                       "'meet', 'About {}'",
                       event, event, start, start + 1800, scheduled_title, event);
  }
  // Serves both as the column list of an INSERT and as the left side of a row-value UPDATE, so it
  // has to remain a plain comma-separated list of names.
  static constexpr std::string_view kBindingColumns =
      "calendarEventId, calendarSource, calendarConnectionId, calendarId, meetingUrl, "
      "scheduledStartAt, scheduledEndAt, scheduledTitle, conferencingProviders, "
      "calendarDescription";

  void scheduled(std::string_view id, std::string_view event, std::string_view title) {
    // The title is stored twice, as the meeting's own title and as scheduledTitle, so a link can
    // copy the event's title from either column with the same result here.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, {}) VALUES "
                     "('{}', '{}', {}, 'scheduled', 'calendar', {})",
                     kBindingColumns, id, title, now_seconds() + 3600,
                     binding_values(event, fmt::format("'{}'", title))));
  }
  // A recording with a NULL title when `title` is empty.
  void recording(std::string_view id, std::string_view title = "",
                 std::string_view state = "ended") {
    // The start and end times are fixed at 100 and 200 whatever the state, so even a row in state
    // 'recording' has an end time.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                     "('{}', {}, 100, 200, '{}')",
                     id, title.empty() ? "NULL" : fmt::format("'{}'", title), state));
  }
  // Binds an existing recording to `event` as a link would have.
  void bind(std::string_view id, std::string_view event, std::string_view scheduled_title) {
    // Only the binding columns are written. The recording keeps its own title and state, and no
    // attendees or participants are added, so tests add those themselves.
    exec(fmt::format("UPDATE meeting SET ({}) = ({}) WHERE id = '{}'", kBindingColumns,
                     binding_values(event, fmt::format("'{}'", scheduled_title)), id));
  }

  std::string link_of(std::string_view id) {
    return rows(fmt::format("SELECT title, calendarEventId, calendarConnectionId, scheduledTitle "
                            "FROM meeting WHERE id = '{}'",
                            id));
  }
  // Event and title of every scheduled row, by event.
  std::string scheduled_rows() {
    return rows("SELECT calendarEventId, title FROM meeting WHERE state = 'scheduled' "
                "ORDER BY calendarEventId");
  }
  // Gives no text when the event has no scheduled row. Rows made by recreate_scheduled_row get a
  // random id, so tests look it up here by event instead of knowing it in advance.
  std::string scheduled_id(std::string_view event) {
    return rows(fmt::format(
        "SELECT id FROM meeting WHERE state = 'scheduled' AND calendarEventId = '{}'", event));
  }
  std::string attendees(std::string_view meeting) {
    // createdAt is read along with the name so that a row carried over with its original time can
    // be told from one stored anew.
    return rows(fmt::format("SELECT name, createdAt FROM meeting_attendee WHERE meetingId = '{}' "
                            "ORDER BY name",
                            meeting));
  }
  std::string participants(std::string_view meeting) {
    return rows(fmt::format("SELECT speakerId FROM meeting_participant WHERE meetingId = '{}' "
                            "ORDER BY speakerId",
                            meeting));
  }
};

using LinkRefusals = CalendarLinkTxn;

// One library serves all the cases, because a refused call must leave it as it was for the next
// one.
TEST_F(LinkRefusals, EachRefusalNamesItsMeetingAndChangesNothing) {
  recording("rec");
  recording("other", "Other");
  scheduled("s-bare", "ev-x", "Bare");
  // Leaves a row that is in state 'scheduled' but has no event id, which is needed for the
  // refusals that name s-bare.
  exec("UPDATE meeting SET calendarEventId = NULL WHERE id = 's-bare'");
  scheduled("s-b", "ev-b", "Design review");
  attendee("s-b", "ann");
  const std::string before = library();

  // The first case also fixes the order of the checks: 'rec' is not a scheduled row either, yet
  // linking it to itself must report the self-link.
  struct Case {
    std::string_view meeting, scheduled, message;
  } cases[] = {
      {"rec", "rec", "Cannot link a meeting to itself"},
      {"rec", "nope", "Meeting nope not found"},
      {"rec", "other", "Meeting other is not a scheduled event"},
      {"rec", "s-bare", "Meeting s-bare is not linked to a calendar event"},
      {"nope", "s-b", "Meeting nope not found"},
      {"s-bare", "s-b", "Meeting s-bare is itself a scheduled event"},
  };
  for (const auto& c : cases) {
    auto linked = switch_calendar_link_db(pool(), c.meeting, c.scheduled);
    // ASSERT rather than EXPECT, since error() is read next and has meaning only for a failed
    // result.
    ASSERT_FALSE(linked) << c.meeting << " onto " << c.scheduled;
    EXPECT_EQ(linked.error().message, c.message);
  }
  // Compared once after the loop, so a change made by any of the cases shows up here.
  EXPECT_EQ(library(), before);
}

using FirstLink = CalendarLinkTxn;

// The outcome carries no former title because the recording had none, and the scheduled row is
// gone once its contents have moved over.
TEST_F(FirstLink, AnUntitledRecordingTakesTheEventsTitleAndConsumesItsRow) {
  recording("rec");
  scheduled("s-b", "ev-b", "Design review");
  // The explicit times 11 and 12 differ from the one attendee() uses by default, so finding them
  // on the recording proves that they were carried over.
  attendee("s-b", "ann", 11);
  attendee("s-b", "bob", 12);

  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked,
            LinkOutcome(link_outcome::Linked{key_of("ev-b"), std::nullopt, "Design review"}));
  EXPECT_EQ(link_of("rec"), "Design review|ev-b|c1|Design review");
  EXPECT_EQ(rows("SELECT meetingUrl, conferencingProviders, calendarDescription FROM meeting "
                 "WHERE id = 'rec'"),
            "https://meet.google.com/ev-b|meet|About ev-b");
  EXPECT_EQ(scheduled_rows(), "");
  // The event's invitees, each keeping when it was first stored, and the
  // speakers they bring.
  EXPECT_EQ(attendees("rec"), "ann|11.0;bob|12.0");
  EXPECT_EQ(participants("rec"), "ann;bob");
  // The address is expected with source 'manual', in contrast to the 'calendar-auto' that
  // recreate_scheduled_row passes when it seeds speakers.
  EXPECT_EQ(rows("SELECT source FROM speaker_email WHERE speakerId = 'ann'"), "manual");
}

// Linking replaces even a title the recording already had. The old one, "Standup notes", then
// survives only in the outcome, which is what an undo has to work from. The state 'recording'
// shows that a link is accepted before the meeting has ended.
TEST_F(FirstLink, ATitledRecordingKeepsItsTitleForTheUndo) {
  recording("rec", "Standup notes", "recording");
  scheduled("s-b", "ev-b", "Design review");

  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked,
            LinkOutcome(link_outcome::Linked{key_of("ev-b"), "Standup notes", "Design review"}));
  EXPECT_EQ(link_of("rec"), "Design review|ev-b|c1|Design review");
}

TEST_F(FirstLink, TheRecordingTakesOverWhatTheScheduledRowCollected) {
  recording("rec");
  attendee("rec", "carol"); // the recording's own invitees give way to the event's
  scheduled("s-b", "ev-b", "Design review");
  attendee("s-b", "ann");
  // Gives the scheduled row one item in each place that refers to a meeting by id, plus two
  // columns of its own. The recording has neither notes nor a prompt, so the test does not cover
  // which side wins when both have one.
  exec("UPDATE meeting SET humanNotes = 'agenda', summaryPromptId = 'prompt-1' "
       "WHERE id = 's-b'; "
       "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('n1', 's-b', 'ask about budget', 1, 1); "
       "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Planning', 10, 1); "
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('s-b', 't1', 1); "
       "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) "
       "VALUES ('a1', 's-b', 'Send slides', 1, 1)");

  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  // These three queries have no WHERE clause, so they also prove that the items were moved and not
  // copied: a second row would lengthen the result.
  EXPECT_EQ(rows("SELECT meetingId FROM note"), "rec");
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_tag"), "rec");
  EXPECT_EQ(rows("SELECT sourceMeetingId FROM action_point"), "rec");
  EXPECT_EQ(rows("SELECT humanNotes, summaryPromptId FROM meeting WHERE id = 'rec'"),
            "agenda|prompt-1");
  // 42 is the time attendee() stores when none is given. Carol is absent, so the event's invitees
  // replace the recording's list instead of being merged into it.
  EXPECT_EQ(attendees("rec"), "ann|42.0");
}

using Relink = CalendarLinkTxn;

// A switch away from a held event does three things: it saves the old link in the outcome, gives
// the old event a scheduled row again, and applies the new event. Carol came with the old event
// and leaves with it, while 'me' is not among its invitees and stays.
TEST_F(Relink, TheRecordingLeavesItsEventWhichGetsItsScheduledRowBack) {
  recording("rec", "Sync with Carol");
  bind("rec", "ev-a", "Sync with Carol");
  attendee("rec", "carol", 5);
  participant("rec", "carol");
  participant("rec", "me");
  scheduled("s-b", "ev-b", "Design review");
  attendee("s-b", "ann");

  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  // get_if yields null for the other kind of outcome, so the ASSERT below stops the test before
  // the pointer is used.
  const auto* relinked = std::get_if<link_outcome::Relinked>(&*linked);
  ASSERT_TRUE(relinked);
  EXPECT_EQ(relinked->new_key, key_of("ev-b"));
  EXPECT_EQ(relinked->previous_connection_id, "c1");
  EXPECT_EQ(relinked->previous.binding.calendar_event_id, "ev-a");
  EXPECT_EQ(relinked->previous.title, "Sync with Carol");
  ASSERT_EQ(relinked->previous.attendees.size(), 1u);
  EXPECT_EQ(relinked->previous.attendees[0].created_at, 5);
  // Exactly one participant was pruned. Carol matches an invitee of ev-a, whereas 'me' does not
  // and so must not be listed.
  ASSERT_EQ(relinked->previous.pruned_participants.size(), 1u);
  EXPECT_EQ(relinked->previous.pruned_participants[0].speaker_id, "carol");

  EXPECT_EQ(link_of("rec"), "Design review|ev-b|c1|Design review");
  EXPECT_EQ(attendees("rec"), "ann|42.0");
  EXPECT_EQ(participants("rec"), "ann;me");
  // Event A is upcoming again, with its invitees as they were.
  EXPECT_EQ(scheduled_rows(), "ev-a|Sync with Carol");
  EXPECT_EQ(attendees(scheduled_id("ev-a")), "carol|5.0");
}

// Covers a recording that is relinked to the event it already holds, while a scheduled row for
// that event exists. recreate_scheduled_row adds no row when one with the same key is present, and
// the link consumes the present one, so none may remain.
TEST_F(Relink, OntoTheEventItHoldsLeavesNoScheduledRowOfIt) {
  recording("rec", "Kickoff");
  recording("twin", "Kickoff, second take");
  bind("rec", "ev-a", "Kickoff");
  bind("twin", "ev-a", "Kickoff");
  // Another holder's unlink gave the event a scheduled row although 'rec' holds it.
  scheduled("s-a", "ev-a", "Kickoff");

  auto linked = switch_calendar_link_db(pool(), "rec", "s-a");
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_TRUE(std::holds_alternative<link_outcome::Relinked>(*linked));
  EXPECT_EQ(link_of("rec"), "Kickoff|ev-a|c1|Kickoff");
  EXPECT_EQ(scheduled_rows(), "");
}

// Calls the inner step directly on a writer connection, without the lookups of
// switch_calendar_link_db, to show that the step itself reports a missing meeting row as an error.
TEST_F(CalendarLinkTxn, ApplyingOntoAMissingMeetingFails) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  calendar::CalendarBinding binding;
  binding.calendar_event_id = "ev-b";
  auto applied = apply_calendar_link(writer->connection(), "nope", binding, "Title", {}, nullptr);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message, "Meeting nope vanished during link");
}

TEST_F(CalendarLinkTxn, DetachingAnUnboundMeetingGivesNothingAndChangesNothing) {
  recording("rec", "Notes");
  attendee("rec", "ann");
  participant("rec", "ann");
  const std::string before = library();
  {
    // The writer lives only in this inner block, so it is released before library() reads the
    // database again.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto detached = detach_calendar_link(
        writer->connection(), "rec", calendar::MeetingLinkState{std::nullopt, "Notes", "ended"});
    ASSERT_TRUE(detached) << detached.error().message;
    // Success with an empty value means there was nothing to detach, which callers can tell apart
    // from a failure.
    EXPECT_FALSE(*detached);
  }
  EXPECT_EQ(library(), before);
}

using RestoreLink = CalendarLinkTxn;

// After the unlink, the event has a recreated scheduled row. The restore must remove it again, or
// the event would show both as upcoming and as recorded.
TEST_F(RestoreLink, UndoesAnUnlinkConsumingTheRecreatedRow) {
  recording("rec", "Sync with Carol");
  bind("rec", "ev-a", "Sync with Carol");
  attendee("rec", "carol", 5);
  participant("rec", "carol");
  auto unlinked = unlink_meeting_txn(pool(), "rec", std::nullopt, std::nullopt);
  ASSERT_TRUE(unlinked) << unlinked.error().message;
  // std::get throws if the unlink produced another alternative, which fails the test at this
  // point.
  const auto outcome = std::get<UnlinkOutcome>(*unlinked);
  // Read before the restore consumes the row, so that its id can be compared with the returned
  // one. recreate_scheduled_row also tags the device owner on this row, which explains the 'me'
  // that the meeting gains below.
  const std::string recreated = scheduled_id("ev-a");
  ASSERT_NE(recreated, "");

  auto restored = restore_calendar_link_db(pool(), "rec", outcome);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(*restored, recreated);
  EXPECT_EQ(link_of("rec"), "Sync with Carol|ev-a|c1|Sync with Carol");
  EXPECT_EQ(attendees("rec"), "carol|5.0");
  // The consumed row's people (the user among them) join the meeting.
  EXPECT_EQ(participants("rec"), "carol;me");
  EXPECT_EQ(scheduled_rows(), "");
}

TEST_F(RestoreLink, RefusesAndChangesNothing) {
  recording("rec", "Sync with Carol");
  bind("rec", "ev-a", "Sync with Carol");
  auto unlinked = unlink_meeting_txn(pool(), "rec", std::nullopt, std::nullopt);
  ASSERT_TRUE(unlinked) << unlinked.error().message;
  const auto outcome = std::get<UnlinkOutcome>(*unlinked);

  auto gone = restore_calendar_link_db(pool(), "nope", outcome);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, UndoError::Kind::MeetingGone);

  // Another recording took the event meanwhile.
  recording("thief", "Mine now");
  // At this point 'rec' is unbound and only the event has a new holder, so the refusal is
  // EventTaken.
  bind("thief", "ev-a", "Sync with Carol");
  std::string before = library();
  auto taken = restore_calendar_link_db(pool(), "rec", outcome);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, UndoError::Kind::EventTaken);
  EXPECT_EQ(library(), before);

  // The meeting was bound again by a path that keeps no undo.
  bind("rec", "ev-c", "Something else");
  // The snapshot is taken anew because the bind above changed the library. 'thief' still holds
  // ev-a, so both reasons to refuse now apply, and the expected BindChanged shows that the
  // meeting's own binding is judged first.
  before = library();
  auto changed = restore_calendar_link_db(pool(), "rec", outcome);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, UndoError::Kind::BindChanged);
  EXPECT_EQ(library(), before);
}

using SwitchUndo = CalendarLinkTxn;

// The undo is a switch in reverse: the row recreated for ev-a is consumed, and ev-b gets a new
// scheduled row in its place.
TEST_F(SwitchUndo, PutsTheRecordingBackOnItsFormerEvent) {
  recording("rec", "Sync with Carol");
  bind("rec", "ev-a", "Sync with Carol");
  attendee("rec", "carol", 5);
  participant("rec", "carol");
  scheduled("s-b", "ev-b", "Design review");
  attendee("s-b", "ann", 11);
  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  const auto relinked = std::get<link_outcome::Relinked>(*linked);
  // Has to be looked up before the undo, which deletes this row and reports its id.
  const std::string recreated_a = scheduled_id("ev-a");

  auto undone =
      undo_switch_db(pool(), "rec", relinked.previous, relinked.new_key, relinked.new_title);
  ASSERT_TRUE(undone) << undone.error().text();
  EXPECT_EQ(*undone, (SwitchUndone{"c1", recreated_a}));
  EXPECT_EQ(link_of("rec"), "Sync with Carol|ev-a|c1|Sync with Carol");
  EXPECT_EQ(attendees("rec"), "carol|5.0");
  // The recording had no 'me' participant before the switch; it comes from the recreated row for
  // ev-a, which was tagged with the device owner.
  EXPECT_EQ(participants("rec"), "carol;me");
  // Event B is upcoming again, with the invitees it had.
  EXPECT_EQ(scheduled_rows(), "ev-b|Design review");
  // Ann's time of 11 has passed from s-b to the recording and on to the new row without being
  // reset.
  EXPECT_EQ(attendees(scheduled_id("ev-b")), "ann|11.0");
}

// The undo gets the title that the switch set. If the meeting still carries it, as "Design review"
// in the first case, the former title returns; a different title counts as the user's own and
// stays.
TEST_F(SwitchUndo, KeepsATitleTypedAfterTheSwitch) {
  struct Case {
    const char* what;
    std::optional<std::string> typed; // the title set after the switch
    std::string title_after_undo;
  };
  const Case cases[] = {
      {"untouched: the former title comes back", std::nullopt, "Sync with Carol"},
      {"typed: it stays", "Carol and me, planning", "Carol and me, planning"},
      {"typed as the former title: it stays", "Sync with Carol", "Sync with Carol"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows of earlier cases remain in the library, so each case needs its own meeting and event
    // ids.
    const std::string rec = fmt::format("rec-{}", n), event_a = fmt::format("ev-a-{}", n),
                      row_b = fmt::format("s-b-{}", n), event_b = fmt::format("ev-b-{}", n);
    ++n;
    recording(rec, "Sync with Carol");
    bind(rec, event_a, "Sync with Carol");
    scheduled(row_b, event_b, "Design review");
    auto linked = switch_calendar_link_db(pool(), rec, row_b);
    ASSERT_TRUE(linked) << linked.error().message;
    const auto relinked = std::get<link_outcome::Relinked>(*linked);
    EXPECT_EQ(relinked.new_title, "Design review");
    if (c.typed)
      exec(fmt::format("UPDATE meeting SET title = '{}' WHERE id = '{}'", *c.typed, rec));

    auto undone =
        undo_switch_db(pool(), rec, relinked.previous, relinked.new_key, relinked.new_title);
    ASSERT_TRUE(undone) << undone.error().text();
    // Only the meeting title depends on the case. The scheduled title belongs to the binding and
    // returns to that of the former event each time.
    EXPECT_EQ(link_of(rec), c.title_after_undo + "|" + event_a + "|c1|Sync with Carol");
  }
}

// An undo applies only while the meeting is still bound to the event the switch gave it. Both a
// different event and no event at all count as a changed binding.
TEST_F(SwitchUndo, RefusesWhenTheBindingMovedOnAndChangesNothing) {
  recording("rec", "Sync with Carol");
  bind("rec", "ev-a", "Sync with Carol");
  scheduled("s-b", "ev-b", "Design review");
  auto linked = switch_calendar_link_db(pool(), "rec", "s-b");
  ASSERT_TRUE(linked) << linked.error().message;
  const auto relinked = std::get<link_outcome::Relinked>(*linked);

  auto gone =
      undo_switch_db(pool(), "nope", relinked.previous, relinked.new_key, relinked.new_title);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, UndoError::Kind::MeetingGone);

  bind("rec", "ev-c", "Elsewhere");
  std::string before = library();
  auto elsewhere =
      undo_switch_db(pool(), "rec", relinked.previous, relinked.new_key, relinked.new_title);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().kind, UndoError::Kind::BindChanged);
  EXPECT_EQ(elsewhere.error().text(),
            "meeting's calendar bind changed since, so the undo no longer applies");
  EXPECT_EQ(library(), before);

  // Clears the event id alone and leaves the other calendar columns filled, so the missing id is
  // enough to make the meeting count as unbound.
  exec("UPDATE meeting SET calendarEventId = NULL WHERE id = 'rec'");
  before = library();
  auto unbound =
      undo_switch_db(pool(), "rec", relinked.previous, relinked.new_key, relinked.new_title);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().kind, UndoError::Kind::BindChanged);
  EXPECT_EQ(library(), before);
}

} // namespace
} // namespace vorma::app::calendar_link
