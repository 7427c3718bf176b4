/*
 * Checks the calendar-link row steps against a database set up by the library fixture: a test
 * writes its rows with SQL, runs a step and compares the stored rows as text. The LinkRows fixture
 * supplies the owner, one connection and one selected calendar, and the later fixtures add the
 * rows their own step needs. Steps that take a connection go through on_writer, which opens no
 * transaction, so a write made before a refusal would still show in the rows read afterwards. The
 * transaction form of the unlink and the candidate search get the pool itself. Times are seconds,
 * either small fixed numbers or offsets from the present where the step compares with the clock.
 */
#include "app/calendar_link/meetings_calendar_link.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::calendar_link {

using database::Connection;
namespace {

using calendar::CalendarBinding;
using calendar::CalendarEventKey;
using calendar::MeetingAttendee;

// The id begins with a digit, so it sorts ahead of speaker ids such as 'ann' and 'bob' wherever
// expected rows are ordered by speakerId.
constexpr std::string_view kOwner = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";

// A library with the user's speaker, one Google connection "c1" and its
// selected calendar "cal".
class LinkRows : public database::testing::LibraryTest {
protected:
  // The speaker already flagged as the user is deleted before kOwner goes in, so exactly one row
  // has isUser = 1 and the steps that look for the owner find this id. Connection 'c1' and
  // calendar 'cal' are the same values that bound() and Unlink::key() use, so all three have to
  // change together.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec(fmt::format(
        "DELETE FROM speaker WHERE isUser = 1; "
        "INSERT INTO speaker (id, label, isUser) VALUES ('{}', 'Me', 1); "
        "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
        "VALUES ('c1', 'google', 'me@example.com', 1, 1); "
        "INSERT INTO calendar_source_state (connectionId, calendarId, selected) "
        "VALUES ('c1', 'cal', 1)",
        kOwner));
  }

  // A row bound to event `event` of c1/cal.
  void bound(std::string_view id, std::string_view state, std::string_view event,
             double start = 1000, std::string_view title = "Planning") {
    // The source follows from the state, because the candidate search offers a scheduled row when
    // its source is 'calendar' and leaves out one marked 'manual'.
    const std::string_view source = state == "scheduled" ? "calendar" : "auto-detected";
    // The start serves as both startedAt and scheduledStartAt, and both ends lie 1800 seconds
    // later: the default 1000 gives 2800. The end is filled in for a 'recording' row too, so in
    // these tests the state column, not endedAt, tells whether a meeting has ended. The calendar's
    // title 'Event ev1' differs from the meeting's title, which shows which of the two a step
    // used.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                     "calendarEventId, calendarSource, calendarConnectionId, calendarId, "
                     "meetingUrl, scheduledStartAt, scheduledEndAt, scheduledTitle) VALUES "
                     "('{0}', '{1}', {2}, {2} + 1800, '{3}', '{4}', '{5}', 'google', 'c1', "
                     "'cal', 'https://meet.google.com/abc', {2}, {2} + 1800, 'Event {5}')",
                     id, title, start, state, source, event));
  }
  // endedAt stays NULL even for state 'ended', and no calendar column is filled.
  void unbound(std::string_view id, std::string_view state, std::string_view title = "Notes") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state) "
                     "VALUES ('{}', '{}', 1000, '{}')",
                     id, title, state));
  }
  // A speaker bound to `email` who takes part in `meeting`.
  void bound_participant(std::string_view meeting, std::string_view speaker, std::string_view email,
                         std::string_view channel = "NULL") {
    // The speaker and the address may exist already, which lets one person join two meetings, as
    // bob does in the adopt test. The channel is pasted in as SQL, so a caller passes it with its
    // quotes, "'mic'", or leaves it as NULL. The fixed addedAt of 5 is the number expected later
    // in PrunedParticipant values.
    exec(fmt::format("INSERT OR IGNORE INTO speaker (id, label) VALUES ('{0}', '{0}'); "
                     "INSERT OR IGNORE INTO speaker_email (speakerId, email, source, createdAt) "
                     "VALUES ('{0}', '{1}', 'manual', 1); "
                     "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{2}', '{0}', 5, {3})",
                     speaker, email, meeting, channel));
  }
  // The address is stored exactly as given, spaces and capitals included, which the prune test
  // relies on. The name is NULL and comes back as an empty optional.
  void attendee(std::string_view meeting, std::string_view email, double created = 7) {
    exec(fmt::format("INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, "
                     "createdAt) VALUES ('{}', '{}', NULL, 'accepted', {})",
                     meeting, email, created));
  }

  // The writer stays locked while the step runs and is released on return, before the test reads
  // rows again. The result is returned by value, so nothing a test keeps refers to the connection
  // by then.
  template <class F> auto on_writer(F&& step) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    return step(writer->connection());
  }

  // Expected strings list the fields in the order selected here, with skipAutoRecord and the title
  // last. A cleared meeting therefore reads as seven NULLs, then 0, then its title. Real numbers
  // carry a decimal, so a start of 1000 appears as 1000.0.
  std::string calendar_columns(std::string_view id) {
    return rows(fmt::format("SELECT calendarEventId, calendarSource, calendarConnectionId, "
                            "calendarId, meetingUrl, scheduledStartAt, scheduledTitle, "
                            "skipAutoRecord, title FROM meeting WHERE id = '{}'",
                            id));
  }
  std::string participants(std::string_view meeting) {
    return rows(fmt::format("SELECT speakerId, channel FROM meeting_participant WHERE "
                            "meetingId = '{}' ORDER BY speakerId",
                            meeting));
  }
};

// ---- free-form notes and adopting a scheduled row ----

TEST(MergeFreeformNotes, JoinsTheVisibleTextsWithOneEmptyLine) {
  // When both texts are visible, the first loses the white space at its end and the second the
  // white space at its start, so exactly one empty line separates them; the outer edges stay, as
  // in "  Mine\n\nTheirs  ". When one text is blank, the other comes back byte for byte, even with
  // a trailing newline. Two blank texts give an empty string.
  struct Case {
    std::string_view first, second, merged;
  } cases[] = {
      {"Mine  \n\n", "  \nTheirs", "Mine\n\nTheirs"},
      {"  Mine", "Theirs  ", "  Mine\n\nTheirs  "},
      {"Mine \n", "", "Mine \n"},
      {"Mine \n", " \t\n", "Mine \n"},
      {"", "  Theirs  ", "  Theirs  "},
      {"\u00a0\u2003", "  Theirs  ", "  Theirs  "}, // Unicode white space is blank too
      {" ", "\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_freeform_notes(c.first, c.second), c.merged)
        << "first: '" << c.first << "' second: '" << c.second << "'";
  }
}

// Recording "r" takes over the content of scheduled row "s". The two overlap on purpose: both
// carry tag t1 and both are linked to action point a1, so moving those rows would give "r" a
// second copy.
class AdoptScheduledRow : public LinkRows {
protected:
  void SetUp() override {
    LinkRows::SetUp();
    unbound("r", "ended");
    bound("s", "scheduled", "ev1");
    // The overlapping rows differ in their times, t1 being added at 1 on "r" and 2 on "s", and a1
    // linked at 9 on "r" and 1 on "s". The expected rows can then tell a kept row from one that
    // was overwritten.
    exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'one', 1, 1), "
         "('t2', 'two', 2, 1); "
         "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('r', 't1', 1), "
         "('s', 't1', 2), ('s', 't2', 2); "
         "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
         "('n1', 's', 'prep', 1, 1); "
         "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) "
         "VALUES ('a1', 's', 'do it', 1, 1); "
         "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
         "('a1', 's', 1), ('a1', 'r', 9)");
  }
  // The scheduled row is left in place, as deleting it is the caller's part. Tests can therefore
  // look at what stayed on "s" and adopt the same pair again.
  Status adopt() {
    return on_writer([](Connection& c) { return adopt_scheduled_row(c, "r", "s"); });
  }
};

TEST_F(AdoptScheduledRow, MovesContentAndLeavesConflictsOnTheScheduledRow) {
  // Bob takes part in both meetings on different channels, so the recording's own 'system' must
  // outlast the scheduled row's 'mic'. Cy is only on the scheduled row and moves over with an
  // empty channel.
  bound_participant("r", "bob", "bob@x.com", "'system'");
  bound_participant("s", "bob", "bob@x.com", "'mic'");
  bound_participant("s", "cy", "cy@x.com");
  // Attendees move as a whole list or not at all. With two rows here and five on "s", the counts
  // remain 2 and 5 rather than becoming one list of 7.
  attendee("r", "r1@x.com");
  attendee("r", "r2@x.com");
  for (int i = 0; i < 5; ++i)
    attendee("s", fmt::format("s{}@x.com", i));
  // A summary choice is filled in only where the recording has none: its own 'mine' wins over
  // 'theirs', while the missing prompt becomes 'p'. autoSummarize arrives as 0, which shows that a
  // stored 0 counts as a choice and is not mistaken for an unset value.
  exec("UPDATE meeting SET summaryProfileId = 'mine', summaryPromptId = NULL WHERE id = 'r'; "
       "UPDATE meeting SET summaryProfileId = 'theirs', summaryPromptId = 'p', "
       "autoSummarize = 0 WHERE id = 's'");

  ASSERT_TRUE(adopt());
  // Tag t2 moves with its own time, 2.0. The t1 row of "s" stays behind, because "r" already has
  // that tag and keeps 1.0.
  EXPECT_EQ(rows("SELECT meetingId, tagId, addedAt FROM meeting_tag ORDER BY meetingId, tagId"),
            "r|t1|1.0;r|t2|2.0;s|t1|2.0");
  EXPECT_EQ(rows("SELECT meetingId FROM note"), "r");
  EXPECT_EQ(rows("SELECT sourceMeetingId FROM action_point"), "r");
  EXPECT_EQ(rows("SELECT meetingId, linkedAt FROM action_point_meeting ORDER BY meetingId"),
            "r|9.0;s|1.0");
  EXPECT_EQ(rows("SELECT meetingId, COUNT(*) FROM meeting_attendee GROUP BY meetingId"), "r|2;s|5");
  EXPECT_EQ(participants("r"), "bob|system;cy|NULL");
  EXPECT_EQ(rows("SELECT autoSummarize, summaryProfileId, summaryPromptId FROM meeting "
                 "WHERE id = 'r'"),
            "0|mine|p");

  // The caller's delete of the scheduled row takes what stayed behind.
  exec("DELETE FROM meeting WHERE id = 's'");
  // Two of the three tag rows and two of the seven attendee rows are left, the ones that belong to
  // "r".
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_tag"), "2");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "2");
}

// The attendee appears once, under "r", so the row is moved and not copied.
TEST_F(AdoptScheduledRow, AttendeesMoveWhenTheRecordingHasNone) {
  attendee("s", "s1@x.com");
  ASSERT_TRUE(adopt());
  EXPECT_EQ(rows("SELECT meetingId, email FROM meeting_attendee"), "r|s1@x.com");
}

// All cases use the same two meetings, with both notes written anew before each adoption. A
// scheduled row whose notes are NULL or blank leaves the recording's text untouched, down to its
// trailing space and newline; trimming happens only when there is something to join.
TEST_F(AdoptScheduledRow, MergesFreeformNotesOnlyWhenTheScheduledRowHasSome) {
  struct Case {
    std::optional<std::string_view> mine, theirs;
    std::string_view after;
  } cases[] = {
      {"Mine \n\n", "  \nTheirs", "Mine\n\nTheirs"},
      {"Mine \n", std::nullopt, "Mine \n"},
      {"Mine \n", "   ", "Mine \n"},
      {std::nullopt, " Theirs ", " Theirs "},
      {"  ", " Theirs ", " Theirs "},
  };
  const auto sql_text = [](std::optional<std::string_view> t) {
    return t ? fmt::format("'{}'", *t) : std::string("NULL");
  };
  for (const Case& c : cases) {
    // The texts are put between quotes without escaping, so a case text must not contain a single
    // quote.
    exec(fmt::format("UPDATE meeting SET humanNotes = {} WHERE id = 'r'; "
                     "UPDATE meeting SET humanNotes = {} WHERE id = 's'",
                     sql_text(c.mine), sql_text(c.theirs)));
    ASSERT_TRUE(adopt());
    EXPECT_EQ(rows("SELECT humanNotes FROM meeting WHERE id = 'r'"), c.after);
  }
}

// The read of the free-form notes expects a row, and that is where an unknown scheduled id shows
// up as an error. The recording still has its single tag afterwards.
TEST_F(AdoptScheduledRow, AVanishedScheduledRowFailsOnItsNotesRead) {
  auto adopted = on_writer([](Connection& c) { return adopt_scheduled_row(c, "r", "gone"); });
  ASSERT_FALSE(adopted);
  EXPECT_EQ(adopted.error().message,
            "Failed to read scheduled row's freeform notes: Query returned no rows");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_tag WHERE meetingId = 'r'"), "1");
}

// ---- pruning, clearing and the restored title ----

TEST_F(LinkRows, PruneRemovesOnlyTheParticipantsTheCalendarBrought) {
  bound("m", "ended", "ev1");
  attendee("m", "  Ann@X.com ");
  attendee("m", "bob@x.com");
  attendee("m", "me@example.com");
  bound_participant("m", "ann", "ann@x.com", "'system'"); // pruned
  bound_participant("m", "bob", "bob@x.com");             // spoke: stays
  bound_participant("m", "dan", "dan@x.com");             // added by hand: stays
  // The owner is invited by address and has no segment, exactly like ann, so being the user is the
  // one thing that keeps this participant. Bob's segment belongs to this meeting, which is what
  // protects him although he is an attendee as well.
  exec(fmt::format("INSERT INTO speaker_email (speakerId, email, source, createdAt) "
                   "VALUES ('{0}', 'me@example.com', 'manual', 1); "
                   "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                   "VALUES ('m', '{0}', 1, 'mic'); "
                   "INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, "
                   "createdAt) VALUES ('g1', 'm', 'bob', 'system', 0, 1, 1)",
                   kOwner));

  auto pruned = on_writer([](Connection& c) { return prune_calendar_participants(c, "m"); });
  ASSERT_TRUE(pruned) << pruned.error().message;
  // The removed row is handed back with its addedAt and channel, since a later restore has no
  // other source for them once the row is gone.
  EXPECT_EQ(*pruned, (std::vector<PrunedParticipant>{{"ann", 5, "system"}}));
  EXPECT_EQ(participants("m"), fmt::format("{}|mic;bob|NULL;dan|NULL", kOwner));
  // The attendee list is emptied completely, including bob and the owner, who stay on as
  // participants.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "0");
}

TEST_F(LinkRows, ClearTakesOffTheBindingAndNothingElse) {
  bound("m", "ended", "ev1");
  // bound() leaves the series, the providers and the description empty, so they are filled here to
  // make their clearing visible. The two reads below cover the twelve calendar columns between
  // them; humanNotes is there to show that a column outside the binding survives.
  exec("UPDATE meeting SET skipAutoRecord = 1, humanNotes = 'keep', recurringSeriesId = 's', "
       "conferencingProviders = 'meet', calendarDescription = 'd' WHERE id = 'm'");
  attendee("m", "a@x.com");
  ASSERT_TRUE(on_writer([](Connection& c) { return clear_calendar_link(c, "m", "Solo"); }));
  EXPECT_EQ(calendar_columns("m"), "NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|Solo");
  EXPECT_EQ(rows("SELECT recurringSeriesId, conferencingProviders, calendarDescription, "
                 "scheduledEndAt, humanNotes FROM meeting"),
            "NULL|NULL|NULL|NULL|keep");
  // Clearing does not touch attendees. An unlink has to prune as well, and must do it as a step of
  // its own.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "1");
}

// The current title is passed in as an argument and the row supplies only peopleTitle. "New
// recording" and a title equal to the people title count as generated and give way to the saved
// one; "Budget review" matches neither and stays, whether or not a people title exists.
TEST_F(LinkRows, RestoredTitleKeepsWhatTheUserNamedTheMeeting) {
  unbound("m", "ended");
  struct Case {
    std::optional<std::string_view> people_title;
    std::string_view current, chosen;
  } cases[] = {
      {std::nullopt, "New recording", "Saved"},
      {"Ann, Bob", "New recording", "Saved"},
      {"Ann, Bob", "Ann, Bob", "Saved"},
      {"Ann, Bob", "Budget review", "Budget review"},
      {std::nullopt, "Budget review", "Budget review"},
  };
  for (const Case& c : cases) {
    exec(fmt::format("UPDATE meeting SET peopleTitle = {}",
                     c.people_title ? fmt::format("'{}'", *c.people_title) : "NULL"));
    auto chosen = on_writer(
        [&](Connection& conn) { return choose_restored_title(conn, "m", c.current, "Saved"); });
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, c.chosen) << c.current;
  }
  // The people title is read even when the current title is "New recording" and would give way
  // regardless, so an unknown meeting is an error and not a silent "Saved".
  auto missing = on_writer(
      [](Connection& c) { return choose_restored_title(c, "gone", "New recording", "Saved"); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Failed to read people title: Query returned no rows");
}

TEST(UndoErrorText, EachKindHasItsSentence) {
  EXPECT_EQ((UndoError{UndoError::Kind::MeetingGone, {}}).text(), "meeting no longer exists");
  EXPECT_EQ((UndoError{UndoError::Kind::BindChanged, {}}).text(),
            "meeting's calendar bind changed since, so the undo no longer applies");
  EXPECT_EQ((UndoError{UndoError::Kind::EventTaken, {}}).text(),
            "That event is linked to another recording now.");
  // from() files a failure under Other, and text() then returns its message unchanged. The other
  // three kinds need no message, as their sentence is fixed.
  EXPECT_EQ(UndoError::from(Error{"disk full"}).text(), "disk full");
}

// ---- restoring a binding ----

class RestoreLinkRows : public LinkRows {
protected:
  // Builds an outcome as if "m" had been unlinked from ev1. The binding is read back from a
  // temporary row, which is then deleted; if it stayed, it would hold the event and the restore
  // would answer EventTaken. Speaker 'gone' is deleted last, so the outcome names a participant
  // who no longer exists.
  void SetUp() override {
    LinkRows::SetUp();
    unbound("m", "ended", "Solo");
    bound("m-before", "ended", "ev1");
    exec("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann'), ('gone', 'Gone')");
    outcome_.binding = *read_binding("m-before");
    exec("DELETE FROM meeting WHERE id = 'm-before'");
    outcome_.title = "Planning";
    // The attendee still names "m-before" as its meeting, while the rows have to end up under "m".
    // The restore must take the meeting from its argument and not from the saved row. The creation
    // time 42.5 is distinctive enough to show that it is kept.
    outcome_.attendees = {{"m-before", "ann@x.com", "Ann", "accepted", true, false, 42.5}};
    outcome_.pruned_participants = {{"ann", 5, "system"}, {"gone", 6, std::nullopt}};
    exec("DELETE FROM speaker WHERE id = 'gone'");
  }
  // The answer has two layers, a possible failure outside and a possibly absent state inside, so
  // both are checked before the binding is taken out.
  std::optional<CalendarBinding> read_binding(std::string_view id) {
    auto link = calendar::read_meeting_link_state(pool(), id);
    EXPECT_TRUE(link && *link);
    return (*link)->binding;
  }
  UndoResult<std::optional<std::string>> restore() {
    return on_writer(
        [&](Connection& c) { return restore_link_rows(c, "m", outcome_, "Planning"); });
  }
  UnlinkOutcome outcome_;
};

TEST_F(RestoreLinkRows, RebindsWithAttendeesAndTheParticipantsThatStillExist) {
  auto restored = restore();
  ASSERT_TRUE(restored) << restored.error().text();
  // No scheduled row existed for the event, so there is no consumed id to report. That is a
  // success with an empty answer, not a failure.
  EXPECT_EQ(*restored, std::nullopt);
  EXPECT_EQ(calendar_columns("m"),
            "ev1|google|c1|cal|https://meet.google.com/abc|1000.0|Event ev1|0|Planning");
  EXPECT_EQ(rows("SELECT meetingId, email, name, isOrganiser, createdAt FROM meeting_attendee"),
            "m|ann@x.com|Ann|1|42.5");
  // Ann returns on her old channel. The deleted speaker is skipped, and skipping does not make the
  // restore fail.
  EXPECT_EQ(participants("m"), "ann|system");
}

// The saved binding still names 'c1', but a row cannot refer to a connection that is gone. The
// event id is restored and the connection is left NULL, so the undo still goes through.
TEST_F(RestoreLinkRows, AConnectionDeletedMeanwhileIsWrittenAsNull) {
  exec("DELETE FROM calendar_connection WHERE id = 'c1'");
  ASSERT_TRUE(restore());
  EXPECT_EQ(rows("SELECT calendarEventId, calendarConnectionId FROM meeting WHERE id = 'm'"),
            "ev1|NULL");
}

// A recording in progress already holds ev1. The title, the calendar columns and the participants
// are all as before, so the check for another holder has to come ahead of the first write.
TEST_F(RestoreLinkRows, AnotherHolderOfTheEventRefusesBeforeAnyWrite) {
  bound("other", "recording", "ev1");
  auto restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().kind, UndoError::Kind::EventTaken);
  EXPECT_EQ(calendar_columns("m"), "NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|Solo");
  EXPECT_EQ(participants("m"), "");
}

TEST_F(RestoreLinkRows, ConsumesTheEventsScheduledRowWithItsContent) {
  // The scheduled row starts at 1000.4 while the saved binding says 1000, and it is still
  // recognised as the event's row.
  bound("s", "scheduled", "ev1", 1000.4);
  exec("UPDATE meeting SET skipAutoRecord = 1 WHERE id = 's'; "
       "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('n1', 's', 'prep', 1, 1)");
  // Another event's scheduled row stays.
  bound("s-other", "scheduled", "ev2");
  auto restored = restore();
  ASSERT_TRUE(restored) << restored.error().text();
  // This step deletes the scheduled row itself after taking over its note, and its id is the
  // answer. skipAutoRecord becomes 1 although the saved binding has it off, so the scheduled row's
  // own setting is carried over.
  EXPECT_EQ(*restored, "s");
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"), "m;s-other");
  EXPECT_EQ(rows("SELECT meetingId FROM note"), "m");
  EXPECT_EQ(rows("SELECT skipAutoRecord FROM meeting WHERE id = 'm'"), "1");
}

// A removal recorded for the meeting outranks the saved participant. Ann exists and was pruned
// from the meeting, yet she is not added back; the other saved participant has been deleted, so
// nobody is left.
TEST_F(RestoreLinkRows, ASpeakerTheUserRemovedStaysAway) {
  exec("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
       "VALUES ('m', 'ann', 9)");
  ASSERT_TRUE(restore());
  EXPECT_EQ(participants("m"), "");
}

TEST_F(RestoreLinkRows, RelocksTheChannelsTheUnlinkReleased) {
  // A released lock returns only if its channel has a participant after the restore. Ann is back
  // on 'system', so that lock becomes 1; the microphone has nobody and stays at 0 in spite of the
  // flag.
  outcome_.system_lock_released = true;
  outcome_.mic_lock_released = true; // nobody on mic: stays released
  ASSERT_TRUE(restore());
  EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting WHERE id = 'm'"), "0|1");
}

// ---- summary choices ----

TEST_F(LinkRows, SummaryChoicesAreReadAsStored) {
  unbound("m", "ended");
  exec("UPDATE meeting SET autoSummarize = 1, summaryPromptId = 'p', agentWorkspaceId = 'ws'");
  auto choices = on_writer([](Connection& c) { return read_summary_choices(c, "m"); });
  ASSERT_TRUE(choices) << choices.error().message;
  // The values keep their stored types and a fixed order: the integer 1 is not turned into a
  // boolean, and the unset profile is a null in second place.
  EXPECT_EQ(*choices,
            (SummaryChoices{std::int64_t{1}, nullptr, std::string("p"), std::string("ws")}));
  auto missing = on_writer([](Connection& c) { return read_summary_choices(c, "gone"); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Failed to read summary choices: Query returned no rows");
}

TEST_F(LinkRows, UndoingCarriedChoicesKeepsWhatTheUserChangedSince) {
  unbound("m", "ended");
  // The choices as the move wrote them. A column is set back only while it still holds the value
  // listed here, and autoSummarize and summaryProfileId are judged as a pair: if either one
  // differs, both stay. With the profile changed to 'mine', autoSummarize remains 1 although it is
  // itself unchanged. The prompt and the workspace are each judged alone.
  const std::vector<CarriedChoice> carried = {{"autoSummarize", std::int64_t{1}},
                                              {"summaryProfileId", std::string("prof")},
                                              {"summaryPromptId", std::string("prompt")},
                                              {"agentWorkspaceId", std::string("ws")}};
  struct Case {
    std::string_view label, changes, after;
  } cases[] = {
      {"untouched", "", "NULL|NULL|NULL|NULL"},
      {"prompt changed", "summaryPromptId = 'mine'", "NULL|NULL|mine|NULL"},
      // The pair goes together: a changed profile keeps autoSummarize too.
      {"profile changed", "summaryProfileId = 'mine'", "1|mine|NULL|NULL"},
      {"auto cleared", "autoSummarize = NULL", "NULL|prof|NULL|NULL"},
      {"auto set otherwise", "autoSummarize = 1.5", "1.5|prof|NULL|NULL"},
  };
  for (const Case& c : cases) {
    exec("UPDATE meeting SET autoSummarize = 1, summaryProfileId = 'prof', "
         "summaryPromptId = 'prompt', agentWorkspaceId = 'ws'");
    // The untouched case has no changes, and an UPDATE with an empty SET list would not be valid
    // SQL.
    if (!c.changes.empty()) exec(fmt::format("UPDATE meeting SET {}", c.changes));
    auto undone = on_writer(
        [&](Connection& conn) { return undo_carried_summary_choices(conn, "m", carried); });
    ASSERT_TRUE(undone) << undone.error().message;
    EXPECT_EQ(rows("SELECT autoSummarize, summaryProfileId, summaryPromptId, agentWorkspaceId "
                   "FROM meeting"),
              c.after)
        << c.label;
  }
}

// The profile was not carried over, so it stays at 'own'; the undo works from the list it is given
// and not from whatever happens to be stored.
TEST_F(LinkRows, OnlyCarriedChoicesAreReset) {
  unbound("m", "ended");
  exec("UPDATE meeting SET summaryProfileId = 'own', summaryPromptId = 'carried'");
  const std::vector<CarriedChoice> carried = {{"summaryPromptId", std::string("carried")}};
  ASSERT_TRUE(
      on_writer([&](Connection& c) { return undo_carried_summary_choices(c, "m", carried); }));
  EXPECT_EQ(rows("SELECT summaryProfileId, summaryPromptId FROM meeting"), "own|NULL");
}

// ---- giving an event its scheduled row back ----

class RecreateScheduledRow : public LinkRows {
protected:
  // A complete binding to ev1 in which a test varies the start and the end. skip_auto_record is
  // on, so its arrival in the new row can be told from a plain 0.
  CalendarBinding binding(double start, std::optional<double> end) {
    CalendarBinding b;
    b.calendar_event_id = "ev1";
    b.calendar_source = "google";
    b.calendar_connection_id = "c1";
    b.calendar_id = "cal";
    b.meeting_url = "https://meet.google.com/abc";
    b.scheduled_start_at = start;
    b.scheduled_end_at = end;
    b.scheduled_title = "Standup";
    b.skip_auto_record = true;
    b.conferencing_providers = "meet";
    return b;
  }
  // The attendees are taken by value, so the list behind the span lives until the step has
  // finished.
  Result<std::optional<std::string>> recreate(const CalendarBinding& b,
                                              std::vector<MeetingAttendee> attendees = {}) {
    return on_writer([&](Connection& c) { return recreate_scheduled_row(c, b, attendees); });
  }
  // "made", "none" or the failure.
  std::string made(const CalendarBinding& b) {
    auto outcome = recreate(b);
    if (!outcome) return outcome.error().message;
    return *outcome ? "made" : "none";
  }
  std::string scheduled_count() {
    return rows("SELECT COUNT(*) FROM meeting WHERE state = 'scheduled'");
  }
  // Read once per test, so all offsets in a test share one base. The step reads the clock itself a
  // little later, which is why the cases keep an hour's distance from the 48-hour limit instead of
  // testing it exactly.
  const double now_ = now_seconds();
};

TEST_F(RecreateScheduledRow, MakesTheRowWithAttendeesAndTheirSpeakers) {
  const CalendarBinding b = binding(now_ - 47 * 3600, std::nullopt);
  // Both invitees get an attendee row under the new meeting, the declined one included, with their
  // own creation times and the address spelled as before. The old meeting id "old" is not carried
  // over.
  auto made = recreate(b, {{"old", "Ann@X.com", "Ann", "accepted", false, false, 12.5},
                           {"old", "no@x.com", "No", "declined", false, false, 13}});
  ASSERT_TRUE(made) << made.error().message;
  ASSERT_TRUE(*made);
  const std::string& id = **made;
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  // The comparison inside the query yields 1 when the new row starts at its scheduled time. The
  // title comes from scheduled_title, and the end is NULL because the binding had none.
  EXPECT_EQ(rows(fmt::format("SELECT title, state, source, humanNotes, startedAt = "
                             "scheduledStartAt, endedAt, calendarEventId, calendarSource, "
                             "calendarConnectionId, calendarId, meetingUrl, scheduledTitle, "
                             "skipAutoRecord, conferencingProviders FROM meeting WHERE id = '{}'",
                             id)),
            "Standup|scheduled|calendar|NULL|1|NULL|ev1|google|c1|cal|"
            "https://meet.google.com/abc|Standup|1|meet");
  EXPECT_EQ(rows(fmt::format("SELECT email, createdAt FROM meeting_attendee WHERE meetingId = "
                             "'{}' ORDER BY email",
                             id)),
            "Ann@X.com|12.5;no@x.com|13.0");
  // The owner on the microphone, and the invitee who did not decline.
  EXPECT_EQ(rows(fmt::format("SELECT s.label, mp.channel FROM meeting_participant mp JOIN "
                             "speaker s ON s.id = mp.speakerId WHERE mp.meetingId = '{}' "
                             "ORDER BY s.label",
                             id)),
            "Ann|NULL;Me|mic");
}

// Without an end, the 48 hours since the start decide: 47 hours passes and 49 does not. An event
// that began 72 hours ago is past that limit, yet it gets its row while its end still lies an hour
// ahead; once its end has passed as well, it gets none.
TEST_F(RecreateScheduledRow, OnlyAnEventThatStillMattersGetsItsRowBack) {
  struct Case {
    std::string_view label;
    double start;
    std::optional<double> end;
    bool made;
  } cases[] = {
      {"started 47 h ago, no end", now_ - 47 * 3600, std::nullopt, true},
      {"started 49 h ago, no end", now_ - 49 * 3600, std::nullopt, false},
      {"ended three days ago", now_ - 3 * 86400 - 3600, now_ - 3 * 86400, false},
      {"started 3 days ago, still running", now_ - 3 * 86400, now_ + 3600, true},
      {"tomorrow", now_ + 86400, now_ + 86400 + 1800, true},
  };
  for (const Case& c : cases) {
    // A row left from an earlier case would already be the event's scheduled row and would make
    // the next answer empty for the wrong reason.
    exec("DELETE FROM meeting");
    auto made = recreate(binding(c.start, c.end));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->has_value(), c.made) << c.label;
    EXPECT_EQ(scheduled_count(), c.made ? "1" : "0") << c.label;
  }
}

TEST_F(RecreateScheduledRow, NothingForADeselectedMissingOrIncompleteCalendar) {
  const double soon = now_ + 3600;
  exec("UPDATE calendar_source_state SET selected = 0");
  EXPECT_EQ(made(binding(soon, std::nullopt)), "none");
  // The calendar is selected again, so missingSince alone must be enough to refuse. It is reset
  // afterwards to leave the incomplete binding as the sole reason in the remaining cases.
  exec("UPDATE calendar_source_state SET selected = 1, missingSince = 5");
  EXPECT_EQ(made(binding(soon, std::nullopt)), "none");
  exec("UPDATE calendar_source_state SET missingSince = NULL");
  // One of the three optional fields is emptied at a time. An incomplete binding is an ordinary
  // "none" and not an error, and so is one without a start.
  for (auto field : {&CalendarBinding::calendar_source, &CalendarBinding::calendar_connection_id,
                     &CalendarBinding::calendar_id}) {
    CalendarBinding b = binding(soon, std::nullopt);
    b.*field = std::nullopt;
    EXPECT_EQ(made(b), "none");
  }
  CalendarBinding no_start = binding(soon, std::nullopt);
  no_start.scheduled_start_at = std::nullopt;
  EXPECT_EQ(made(no_start), "none");
  EXPECT_EQ(scheduled_count(), "0");
}

TEST_F(RecreateScheduledRow, AnEmptyCalendarIdNeedsOnlyItsConnection) {
  CalendarBinding b = binding(now_ + 3600, std::nullopt);
  b.calendar_id = "";
  // With no calendar state left, a row can be made only if an empty calendar id skips the
  // selection check. An absent calendar id is a different case and gives no row.
  exec("DELETE FROM calendar_source_state");
  auto made = recreate(b);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(*made);
  // A connection deleted meanwhile could not be referenced by a new row.
  exec("DELETE FROM meeting; DELETE FROM calendar_connection");
  made = recreate(b);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_FALSE(*made);
}

TEST_F(RecreateScheduledRow, NoSecondRowForAnEventThatHasOne) {
  bound("s", "scheduled", "ev1", now_ + 3600);
  EXPECT_EQ(made(binding(now_ + 3600, std::nullopt)), "none");
  EXPECT_EQ(scheduled_count(), "1");
}

// ---- unlinking ----

class Unlink : public LinkRows {
protected:
  // Runs the unlink without its surrounding transaction form, so the event does not get a
  // scheduled row back here. Leaving out the expected key means unlinking whatever event is bound.
  Result<UnlinkAnswer> core(std::string_view id, std::optional<CalendarEventKey> expected = {},
                            std::optional<TitleBack> title_back = {}) {
    return on_writer(
        [&](Connection& c) { return unlink_meeting_core(c, id, expected, title_back); });
  }
  std::string error_of(const Result<UnlinkAnswer>& answer) {
    return answer ? std::string("no error") : answer.error().message;
  }
  // Matches the source, connection and calendar that bound() writes, leaving the event id as the
  // single part a test varies.
  static CalendarEventKey key(std::string event) {
    return {std::move(event), "google", "c1", "cal"};
  }
};

TEST_F(Unlink, RefusesWhatCannotBeUnlinked) {
  unbound("plain", "ended");
  bound("s", "scheduled", "ev1");
  EXPECT_EQ(error_of(core("gone")), "Meeting gone not found");
  EXPECT_EQ(error_of(core("plain")), "Meeting plain is not linked to a calendar event");
  EXPECT_EQ(error_of(core("s")), "Meeting s is itself a scheduled event");
  // A scheduled row is refused even when the expected event matches, because the binding is what
  // that row consists of.
  EXPECT_EQ(error_of(core("s", key("ev1"))), "Meeting s is itself a scheduled event");
}

TEST_F(Unlink, AnExpectedEventThatIsNotThereAnymoreIsBindingChanged) {
  unbound("plain", "ended");
  bound("m", "ended", "ev1");
  // With an expected event, a missing meeting and an unbound one count as a changed binding and
  // not as an error, so the caller has one answer for everything that moved on. All parts of the
  // key count: the last pair has the right event but no connection, and that differs from 'c1'.
  for (auto [id, expected] :
       {std::pair{"gone", key("ev1")}, std::pair{"plain", key("ev1")}, std::pair{"m", key("ev2")},
        std::pair{"m", CalendarEventKey{"ev1", "google", std::nullopt, "cal"}}}) {
    auto answer = core(id, expected);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(std::holds_alternative<BindingChanged>(*answer)) << id;
  }
  EXPECT_EQ(calendar_columns("m"),
            "ev1|google|c1|cal|https://meet.google.com/abc|1000.0|Event ev1|0|Planning");
}

// The meeting is titled "Planning" when it is unlinked.
TEST_F(Unlink, TheTitleFallsBackUnlessTheMeetingEndedOrAnUndoPutsItBack) {
  // With no title to put back, the state decides: bound() gives a recording an end time as well,
  // and it still falls back to "New recording". A title to put back takes precedence over the
  // state, and it is used only if the current title is exactly the one the link gave, so
  // "planning" does not match "Planning".
  struct Case {
    std::string_view state;
    std::optional<TitleBack> title_back;
    std::string_view after;
  } cases[] = {
      {"recording", std::nullopt, "New recording"},
      {"processing", std::nullopt, "New recording"},
      {"ended", std::nullopt, "Planning"},
      // The undo of a link that titled the meeting "Planning".
      {"ended", TitleBack{"Standup notes", "Planning"}, "Standup notes"},
      {"recording", TitleBack{"Standup notes", "Planning"}, "Standup notes"},
      // The link titled it "Design review"; "Planning" was typed since and stays.
      {"ended", TitleBack{"Standup notes", "Design review"}, "Planning"},
      {"recording", TitleBack{"Standup notes", "Design review"}, "Planning"},
      // Only the exact title the link gave counts as untouched.
      {"ended", TitleBack{"Standup notes", "planning"}, "Planning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.state, c.title_back ? c.title_back->given : "-"));
    exec("DELETE FROM meeting");
    bound("m", c.state, "ev1");
    auto answer = core("m", key("ev1"), c.title_back);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(std::holds_alternative<UnlinkOutcome>(*answer));
    // The outcome keeps the title from before the change, whatever title the meeting ends up with.
    EXPECT_EQ(std::get<UnlinkOutcome>(*answer).title, "Planning");
    EXPECT_EQ(calendar_columns("m"),
              fmt::format("NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|{}", c.after))
        << c.state;
  }
}

TEST_F(Unlink, TheOutcomeHoldsWhatWasRemoved) {
  bound("m", "ended", "ev1");
  // Both channels are locked, but only ann on 'system' will be pruned. The owner stays on 'mic',
  // so that lock must hold while the system lock is released.
  exec("UPDATE meeting SET systemLocked = 1, micLocked = 1 WHERE id = 'm'");
  attendee("m", "ann@x.com", 3);
  bound_participant("m", "ann", "ann@x.com", "'system'");
  exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                   "VALUES ('m', '{}', 1, 'mic')",
                   kOwner));
  auto answer = core("m");
  ASSERT_TRUE(answer) << answer.error().message;
  const auto& outcome = std::get<UnlinkOutcome>(*answer);
  // The members are given by position, so this list depends on their order in CalendarBinding. The
  // end is 1000 + 1800 = 2800, as written by bound().
  auto expected_binding =
      CalendarBinding{"ev1",        "google",    "c1",   "cal",       "https://meet.google.com/abc",
                      std::nullopt, 1000.0,      2800.0, "Event ev1", false,
                      std::nullopt, std::nullopt};
  EXPECT_EQ(outcome.binding, expected_binding);
  EXPECT_EQ(outcome.attendees, (std::vector<MeetingAttendee>{
                                   {"m", "ann@x.com", std::nullopt, "accepted", false, false, 3}}));
  EXPECT_EQ(outcome.pruned_participants, (std::vector<PrunedParticipant>{{"ann", 5, "system"}}));
  EXPECT_FALSE(outcome.mic_lock_released);
  EXPECT_TRUE(outcome.system_lock_released);
  EXPECT_EQ(rows("SELECT micLocked, systemLocked FROM meeting"), "1|0");
}

TEST_F(Unlink, NothingPrunedLeavesTheLocksAlone) {
  bound("m", "ended", "ev1");
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'");
  // Ann is invited but takes no part, so the prune removes nobody. The system lock stays although
  // no one is on that channel: a lock is released because of a removed participant, not merely
  // because the channel is empty.
  attendee("m", "ann@x.com");
  auto answer = core("m");
  ASSERT_TRUE(answer) << answer.error().message;
  const auto& outcome = std::get<UnlinkOutcome>(*answer);
  EXPECT_TRUE(outcome.pruned_participants.empty());
  EXPECT_FALSE(outcome.mic_lock_released || outcome.system_lock_released);
  EXPECT_EQ(rows("SELECT systemLocked FROM meeting"), "1");
}

TEST_F(Unlink, TheTransactionGivesTheEventItsScheduledRowBack) {
  // The start must be close to the present. The default of 1000 is far older than 48 hours, and
  // the event would get no scheduled row.
  const double soon = now_seconds() + 3600;
  bound("m", "recording", "ev1", soon);
  attendee("m", "ann@x.com", 3);
  auto answer = unlink_meeting_txn(pool(), "m", key("ev1"), std::nullopt);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(std::holds_alternative<UnlinkOutcome>(*answer));
  // The recording loses the binding and its title, while the new row is named after the event and
  // not after the recording. The attendee ends up on the new row alone: the unlink took it off the
  // recording, and its outcome supplied the list for the new row.
  EXPECT_EQ(rows("SELECT state, title, calendarEventId FROM meeting ORDER BY state"),
            "recording|New recording|NULL;scheduled|Event ev1|ev1");
  EXPECT_EQ(rows("SELECT m.state, a.email FROM meeting_attendee a JOIN meeting m "
                 "ON m.id = a.meetingId"),
            "scheduled|ann@x.com");
}

TEST_F(Unlink, TheTransactionChangesNothingWhenTheBindingMovedOn) {
  // The event lies in the future, so a scheduled row made by mistake would raise the meeting count
  // to 2.
  bound("m", "ended", "ev1", now_seconds() + 3600);
  attendee("m", "ann@x.com");
  auto answer = unlink_meeting_txn(pool(), "m", key("ev2"), std::nullopt);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(std::holds_alternative<BindingChanged>(*answer));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting"), "1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "1");

  auto refused = unlink_meeting_txn(pool(), "gone", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Meeting gone not found");
}

// ---- link candidates ----

// Recording "m" runs from 10000 to 13600.
class LinkCandidates : public LinkRows {
protected:
  // With an hour on either side, the window for candidates runs from 6400 to 17200.
  static constexpr double kStart = 10000, kEnd = 13600;
  void SetUp() override {
    LinkRows::SetUp();
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                     "VALUES ('m', 'Mine', {}, {}, 'ended')",
                     kStart, kEnd));
  }
  // The event id is built from the row id, so the rows stand for different events. The address is
  // pasted in as SQL and therefore needs its own quotes, or NULL for an event without a link.
  void scheduled(std::string_view id, double start, std::optional<double> end,
                 std::string_view url = "'https://meet.google.com/abc'") {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, "
                     "calendarEventId, calendarSource, calendarConnectionId, calendarId, "
                     "meetingUrl, scheduledStartAt, scheduledEndAt) VALUES ('{0}', 'Event {0}', "
                     "{1}, {2}, 'scheduled', 'calendar', 'ev-{0}', 'google', 'c1', 'cal', {3}, "
                     "{1}, {2})",
                     id, start, end ? fmt::format("{}", *end) : "NULL", url));
  }
  // A recording that holds event "ev-{id}", scheduled at `start` for half an hour.
  void holder(std::string_view id, std::string_view state, double start,
              std::string_view scheduled_title = "'Held event'",
              std::string_view url = "'https://zoom.us/j/1'") {
    // The recording starts 60 seconds after its event, so a candidate that mixed up startsAt and
    // holderStartedAt would be noticed.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, "
                     "calendarEventId, calendarSource, calendarConnectionId, calendarId, "
                     "meetingUrl, scheduledStartAt, scheduledEndAt, scheduledTitle) VALUES "
                     "('{0}', 'Holder {0}', {1} + 60, NULL, '{2}', 'ev-{0}', 'google', 'c1', "
                     "'cal', {4}, {1}, {1} + 1800, {3})",
                     id, start, state, scheduled_title, url));
  }
  // The segment's id is built from the meeting's id, so this can be used once per meeting.
  void spoke_in(std::string_view meeting) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) "
                     "VALUES ('seg-{0}', '{0}', 'mic', 0, 1, 1)",
                     meeting));
  }
  // The candidates' ids in order, or the failure.
  std::string ids(bool hide = false, std::optional<std::vector<std::string>> sources = std::nullopt,
                  std::string_view meeting = "m") {
    auto found = fetch_link_candidates(pool(), meeting, hide, sources);
    if (!found) return found.error().message;
    std::string out;
    for (const LinkCandidate& c : *found)
      out += (out.empty() ? "" : ",") + c.id;
    return out;
  }
};

TEST_F(LinkCandidates, AnUnknownMeetingIsNotFound) {
  EXPECT_EQ(ids(false, std::nullopt, "gone"), "Meeting gone not found");
}

TEST_F(LinkCandidates, EventsWithinAnHourOfTheRecordingAreOffered) {
  // The early limit is compared with an event's end: 6460 is inside the window and 6340 is not.
  // The late limit is compared with the start, where 17140 is inside and 17260 is outside. The
  // offered ones are sorted by how far their start is from 10000, namely 3000, 5340 and 7140
  // seconds.
  scheduled("ended-59-before", kStart - 3540 - 1800, kStart - 3540);
  scheduled("ended-61-before", kStart - 3660 - 1800, kStart - 3660);
  scheduled("starts-59-after", kEnd + 3540, kEnd + 3540 + 1800);
  scheduled("starts-61-after", kEnd + 3660, kEnd + 3660 + 1800);
  // Without a scheduled start or any end: placed and ended by its start.
  exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, calendarEventId) "
                   "VALUES ('bare', 'Bare', {}, 'scheduled', 'calendar', 'ev-bare')",
                   kStart - 3000));
  EXPECT_EQ(ids(), "bare,ended-59-before,starts-59-after");
}

TEST_F(LinkCandidates, ARecordingInProgressReachesAnHourPastNow) {
  const double now = now_seconds();
  // Without an end, the meeting's span reaches to the present and the window an hour beyond. An
  // event in 3000 seconds is inside it, and one in 4200 seconds is outside.
  exec(fmt::format("UPDATE meeting SET startedAt = {}, endedAt = NULL WHERE id = 'm'", now - 600));
  scheduled("in-50-min", now + 3000, now + 4800);
  scheduled("in-70-min", now + 4200, now + 6000);
  EXPECT_EQ(ids(), "in-50-min");
}

TEST_F(LinkCandidates, NeitherItselfNorOtherSourcesNorSilentEndedHolders) {
  exec("UPDATE meeting SET calendarEventId = 'ev-m', scheduledStartAt = 10000 WHERE id = 'm'");
  scheduled("manual", kStart, kStart + 1800);
  exec("UPDATE meeting SET source = 'manual' WHERE id = 'manual'");
  // An ended holder is offered once it has a segment, so the one without speech is left out. A
  // recording in progress needs no segment.
  holder("silent", "ended", kStart + 600);
  holder("spoken", "ended", kStart + 900);
  spoke_in("spoken");
  holder("live", "recording", kStart + 1200, "NULL");
  EXPECT_EQ(ids(), "spoken,live");

  auto found = fetch_link_candidates(pool(), "m", false, std::nullopt);
  ASSERT_TRUE(found) << found.error().message;
  // This holder has no scheduled title, so its own title is shown. The event starts at 10000 +
  // 1200 = 11200 and the recording a minute later, at 11260.
  EXPECT_EQ(to_json(found->back()).dump(),
            R"({"id":"live","title":"Holder live","startsAt":11200.0,"holderStartedAt":11260.0,)"
            R"("eventKey":{"eventId":"ev-live","source":"google","connectionId":"c1",)"
            R"("calendarId":"cal"}})");
  // A scheduled row has no holder, and both fields are written as null instead of being left out.
  EXPECT_EQ(
      to_json(LinkCandidate{"s", "Standup", 5.5, std::nullopt, std::nullopt}).dump(),
      R"({"id":"s","title":"Standup","startsAt":5.5,"holderStartedAt":null,"eventKey":null})");
}

TEST_F(LinkCandidates, TheVisibilitySettingsFilterScheduledAndHeldEvents) {
  scheduled("meet", kStart + 100, kStart + 1900);
  scheduled("nolink", kStart + 200, kStart + 2000, "NULL");
  holder("zoom", "recording", kStart + 300);
  holder("held-nolink", "recording", kStart + 400, "'Held'", "NULL");
  // Two independent settings are at work. Hiding removes events without a link, scheduled or held.
  // The source list applies to events that have a link, so "nolink" passes a list that names just
  // "meet". An empty list admits no linked event, whereas no list at all admits them all.
  EXPECT_EQ(ids(false), "meet,nolink,zoom,held-nolink");
  EXPECT_EQ(ids(true), "meet,zoom");
  EXPECT_EQ(ids(true, std::vector<std::string>{"zoom"}), "zoom");
  EXPECT_EQ(ids(false, std::vector<std::string>{"meet"}), "meet,nolink,held-nolink");
  EXPECT_EQ(ids(false, std::vector<std::string>{}), "nolink,held-nolink");
}

TEST_F(LinkCandidates, TheFiveNearestTheStartWithScheduledRowsFirstOnTies) {
  // The held event is inserted before the scheduled one, so insertion order alone would not put
  // "tie" first. Both are 600 seconds from the start, one before it and one after, and the
  // direction makes no difference.
  holder("held-tie", "recording", kStart + 600);
  scheduled("tie", kStart - 600, kStart + 1200);
  scheduled("near", kStart + 60, kStart + 1800);
  scheduled("far", kStart + 3000, kStart + 4800);
  scheduled("farther", kStart + 3300, kStart + 5100);
  holder("held-near", "recording", kStart - 300);
  scheduled("farthest", kStart + 3500, kStart + 5300);
  // The distances are 60, 300, 600, 600 and 3000 seconds. The rows at 3300 and 3500 lie within the
  // window too, but the limit of five cuts them off after sorting.
  EXPECT_EQ(ids(), "near,held-near,tie,held-tie,far");
}

} // namespace
} // namespace vorma::app::calendar_link
