/*
 * Runs the meeting lifecycle calls against a library database and checks the rows they leave, not
 * just their answers. The fixture writes rows with plain SQL, a test makes its calls, and the
 * outcome is read back as text with columns joined by '|' and SQL nulls shown as NULL. Rollback is
 * tested by arming a trigger that refuses inserts into one table, then checking that nothing else
 * from the failed call remains. The tests share one meeting id, so table-driven ones clear old
 * rows before each case. Calls that take a connection run under the writer lock and are checked
 * through that same connection.
 */
#include "app/meetings/meetings_lifecycle.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

constexpr std::string_view kMeeting = "7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kOwner = "0a1b2c3d-4e5f-4a6b-9c8d-7e6f5a4b3c2d";

class Lifecycle : public database::testing::LibraryTest {
protected:
  // The library comes with an owner row; give it a known id.
  void add_owner() {
    exec(fmt::format("DELETE FROM speaker WHERE isUser = 1; "
                     "INSERT INTO speaker (id, label, isUser) VALUES ('{}', 'Me', 1)",
                     kOwner));
  }
  // `ended` is pasted into the statement as raw SQL, so "NULL" gives an open meeting and "20" an
  // end time. The start is fixed at 10, which makes the default length 10.
  void add_meeting(std::string_view state, std::string_view kind = "meeting",
                   std::string_view ended = "20") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, contentKind) "
                     "VALUES ('{}', 10, {}, '{}', '{}')",
                     kMeeting, ended, state, kind));
  }
  std::string participants() {
    return rows("SELECT speakerId, channel, addedAt FROM meeting_participant");
  }
  std::string meeting_row(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting", columns));
  }
  // RAISE(ABORT) undoes just the refused statement and leaves an open transaction open. Rows
  // written earlier in the same call therefore disappear only when the code under test rolls back.
  // The text 'refused' turns up at the tail of the expected error messages. The trigger has a
  // fixed name, so one library can take it once.
  void fail_inserts_into(std::string_view table) {
    exec(fmt::format("CREATE TRIGGER refuse BEFORE INSERT ON {} BEGIN SELECT RAISE(ABORT, "
                     "'refused'); END",
                     table));
  }
};

// ---- create_meeting ---------------------------------------------------------

TEST_F(Lifecycle, CreateMeetingTagsTheOwnerUnlessImported) {
  struct Case {
    std::string_view source;
    bool owner;
    bool tagged;
  };
  // A manual recording with an owner is tagged. An imported one is not, even though an owner
  // exists, and an auto-detected one without an owner row still succeeds with nobody tagged.
  for (const Case& c : {Case{"manual", true, true}, Case{"imported", true, false},
                        Case{"auto-detected", false, false}}) {
    SCOPED_TRACE(c.source);
    // The speaker table is emptied too, because the library's own owner row would otherwise be
    // present in the case that needs none.
    exec("DELETE FROM meeting; DELETE FROM speaker;");
    if (c.owner) add_owner();
    auto made =
        create_meeting(pool(), kMeeting, 100.5, c.source, std::nullopt, std::nullopt, "starting");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(meeting_row("title, startedAt, endedAt, state, source, startCause, contentKind"),
              fmt::format("New recording|100.5|NULL|starting|{}|NULL|meeting", c.source));
    EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant WHERE channel = 'mic'"),
              c.tagged ? "1" : "0");
  }
}

TEST_F(Lifecycle, CreateMeetingStampsTheStartCauseAndAnswersWhatItWrote) {
  auto made = create_meeting(pool(), kMeeting, 5, "auto-detected", "Zoom", StartCause::CallDetected,
                             "recording");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(meeting_row("state, detectedApp, startCause"), "recording|Zoom|callDetected");
  // The answer is compared as a whole, so a field that is not set here, such as the end time, must
  // come back with its default value. The start cause is checked through its column above instead.
  Meeting expected;
  expected.id = kMeeting;
  expected.title = "New recording";
  expected.started_at = 5;
  expected.state = "recording";
  expected.source = "auto-detected";
  expected.detected_app = "Zoom";
  expected.content_kind = "meeting";
  EXPECT_EQ(*made, expected);
}

TEST_F(Lifecycle, CreateMeetingFailuresLeaveNoRow) {
  add_owner();
  // With an owner present, a manual meeting reaches the tagging step, which the trigger makes
  // fail. The count of 0 then shows that no meeting row outlives a failed tag.
  fail_inserts_into("meeting_participant");
  auto made = create_meeting(pool(), kMeeting, 5, "manual", std::nullopt, std::nullopt, "starting");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Failed to tag device-owner participant: refused");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");

  add_meeting("ended");
  // The trigger is still armed, but an imported meeting is not tagged, so the error seen here
  // comes from the second use of the id.
  auto duplicate =
      create_meeting(pool(), kMeeting, 5, "imported", std::nullopt, std::nullopt, "starting");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message,
            "Failed to insert meeting: UNIQUE constraint failed: meeting.id");
}

// ---- owner tagging ------------------------------------------------------------

TEST_F(Lifecycle, OwnerTaggingMovesToMicKeepsAddedAtAndRespectsRemoval) {
  add_owner();
  add_meeting("recording");
  // The values are SQL literals, hence the quotes inside 'system' and the bare NULL. Either way
  // the row must end on mic with its addedAt of 7 kept, which rules out replacing it with a
  // freshly dated one.
  for (std::string_view channel : {"'system'", "NULL"}) {
    SCOPED_TRACE(channel);
    exec(fmt::format("DELETE FROM meeting_participant; INSERT INTO meeting_participant "
                     "(meetingId, speakerId, addedAt, channel) VALUES ('{}', '{}', 7, {})",
                     kMeeting, kOwner, channel));
    // Tagging works on a connection the caller already holds, so the test takes the writer itself.
    // It is released at the end of each pass, before the next exec.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(tag_device_owner_participant(writer->connection(), kMeeting));
    EXPECT_EQ(
        database::testing::rows_text(writer->connection(),
                                     "SELECT speakerId, channel, addedAt FROM meeting_participant"),
        fmt::format("{}|mic|7.0", kOwner));
  }

  // A row in meeting_removed_speaker outranks tagging: the call still reports success but adds
  // nobody.
  exec(fmt::format("DELETE FROM meeting_participant; INSERT INTO meeting_removed_speaker "
                   "(meetingId, speakerId, removedAt) VALUES ('{}', '{}', 1)",
                   kMeeting, kOwner));
  auto writer = pool().lock_writer();
  ASSERT_TRUE(tag_device_owner_participant(writer->connection(), kMeeting));
  EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                         "SELECT count(*) FROM meeting_participant"),
            "0");
}

// ---- manual meetings ----------------------------------------------------------

TEST_F(Lifecycle, ManualMeetingTitles) {
  struct Case {
    std::string title;
    std::string stored; // title|scheduledTitle|humanTitle
  };
  // A title that draws nothing is replaced by the default and leaves the other two title columns
  // NULL. One visible character is enough to keep the text exactly as given, so neither the
  // zero-width space before Q3 nor the spaces around Standup are stripped.
  const Case cases[] = {
      {"   ", "New recording|NULL|NULL"},
      {"", "New recording|NULL|NULL"},
      {"\t\u00a0\u2003\u3000", "New recording|NULL|NULL"}, // Unicode white space only
      // Zero-width space, joiner and word joiner draw nothing either.
      {"\u200b\u200b\u200d", "New recording|NULL|NULL"},
      {" \u2060\ufeff ", "New recording|NULL|NULL"},
      {"\u200bQ3", "\u200bQ3|\u200bQ3|\u200bQ3"},
      {"  Standup ", "  Standup |  Standup |  Standup "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    exec("DELETE FROM meeting");
    auto made = create_manual_meeting(pool(), kMeeting, c.title, 1000, std::nullopt, std::nullopt,
                                      std::nullopt);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(meeting_row("title, scheduledTitle, humanTitle"), c.stored);
    // The answer's title must match what effective_manual_title works out alone, so the two cannot
    // drift apart.
    EXPECT_EQ(made->title, effective_manual_title(c.title));
  }
}

TEST_F(Lifecycle, ManualMeetingEndFollowsTheDuration) {
  // Without a duration both end columns stay NULL, while the one start value fills both startedAt
  // and scheduledStartAt.
  auto open = create_manual_meeting(pool(), kMeeting, "Plan", 1000, std::nullopt, "agenda",
                                    "https://meet.example/x");
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_EQ(meeting_row("startedAt, endedAt, scheduledStartAt, scheduledEndAt, state, source, "
                        "humanNotes, meetingUrl, contentKind"),
            "1000.0|NULL|1000.0|NULL|scheduled|manual|agenda|https://meet.example/x|meeting");
  EXPECT_EQ(open->ended_at, std::nullopt);
  EXPECT_EQ(open->human_notes, "agenda");

  exec("DELETE FROM meeting");
  // The duration is in minutes and the times are in seconds: 1000 + 45 * 60 = 3700, written to
  // both end columns.
  auto timed =
      create_manual_meeting(pool(), kMeeting, "Plan", 1000, 45, std::nullopt, std::nullopt);
  ASSERT_TRUE(timed);
  EXPECT_EQ(meeting_row("endedAt, scheduledEndAt"), "3700.0|3700.0");
  EXPECT_EQ(timed->ended_at, 3700.0);
}

TEST_F(Lifecycle, ManualMeetingTagsTheOwnerOrFailsWhole) {
  add_owner();
  ASSERT_TRUE(
      create_manual_meeting(pool(), kMeeting, "x", 1, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(rows("SELECT channel FROM meeting_participant"), "mic");
  // The first meeting has to go before the second call, as both use the same id and a UNIQUE
  // failure would hide the tagging failure wanted here.
  exec("DELETE FROM meeting");
  fail_inserts_into("meeting_participant");
  auto made =
      create_manual_meeting(pool(), kMeeting, "x", 1, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Failed to tag device-owner participant: refused");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
}

// ---- reaping and content ------------------------------------------------------

TEST_F(Lifecycle, ReapDeletesOnlyStartingRows) {
  ASSERT_TRUE(reap_starting_meeting(pool(), kMeeting)); // no row
  add_meeting("recording");
  // The call succeeds here as well, so success does not tell the caller that a row was deleted.
  ASSERT_TRUE(reap_starting_meeting(pool(), kMeeting));
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
  exec("UPDATE meeting SET state = 'starting'");
  ASSERT_TRUE(reap_starting_meeting(pool(), kMeeting));
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
}

TEST_F(Lifecycle, UserContentCountsNonSpaceTextOnly) {
  struct Case {
    std::string_view notes; // SQL literal
    std::string_view note;  // SQL literal, or empty for no note row
    bool content;
  };
  // Either source is enough on its own: ' x ' in the notes without a note row, or 'hello' in a
  // note beside NULL notes. A lone char(10) is still there after trimming and so counts, while '
  // ' trims to nothing.
  const Case cases[] = {
      {"NULL", "", false},       {"'   '", "'  '", false},   {"' x '", "", true},
      {"NULL", "'hello'", true}, {"NULL", "char(10)", true}, // TRIM strips spaces only
      {"NULL", "char(9)", true}, {"''", "''", false},
  };
  EXPECT_EQ(*has_user_content(pool(), kMeeting), false); // no meeting
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.notes) + " / " + std::string(c.note));
    // Deleting the meeting must clear its note too: the last case expects no content right after a
    // case whose note held a tab, and both use the same meeting id.
    exec("DELETE FROM meeting");
    add_meeting("ended");
    exec(fmt::format("UPDATE meeting SET humanNotes = {}", c.notes));
    if (!c.note.empty())
      exec(fmt::format("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
                       "VALUES ('n1', '{}', {}, 1, 1)",
                       kMeeting, c.note));
    auto found = has_user_content(pool(), kMeeting);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(*found, c.content);
  }
}

TEST_F(Lifecycle, ImportRecordedKeyIsWrittenAndReplaced) {
  // No meeting row exists here, so the key is written without one. The second call overwrites the
  // first, leaving one row with the later time.
  ASSERT_TRUE(mark_import_recorded(pool(), kMeeting, 1700000000.25));
  ASSERT_TRUE(mark_import_recorded(pool(), kMeeting, 1700000001));
  EXPECT_EQ(rows("SELECT k, v FROM sync_state"),
            fmt::format("import_recorded_at:{}|1700000001", kMeeting));
}

// ---- imports -------------------------------------------------------------------

TEST_F(Lifecycle, PromoteOnlyEndedImportsKeepingTheDuration) {
  struct Case {
    std::string_view state, kind, ended;
    std::optional<std::string> recorded_on;
    bool promoted;
    std::string row; // startedAt|endedAt|contentKind|recordedOn
  };
  // The length is kept by shifting the end with the start: 10 to 20 becomes 100 to 110. An open
  // import stays open, and a missing recorded_on keeps the stored 'phone'. The last two cases fail
  // one condition each, first the state and then the kind, and must come back untouched.
  const Case cases[] = {
      {"ended", "import", "20", "watch", true, "100.0|110.0|meeting|watch"},
      {"ended", "import", "NULL", std::nullopt, true, "100.0|NULL|meeting|phone"},
      {"recording", "import", "20", "watch", false, "10.0|20.0|import|phone"},
      {"ended", "meeting", "20", "watch", false, "10.0|20.0|meeting|phone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.state, c.kind, c.ended));
    exec("DELETE FROM meeting");
    add_meeting(c.state, c.kind, c.ended);
    exec("UPDATE meeting SET recordedOn = 'phone'");
    auto writer = pool().lock_writer();
    auto promoted = promote_import_to_meeting(writer->connection(), kMeeting, 100, c.recorded_on);
    ASSERT_TRUE(promoted) << promoted.error().message;
    // Declining to promote is a false answer and not an error, so success and promotion are
    // checked apart.
    EXPECT_EQ(*promoted, c.promoted);
    EXPECT_EQ(database::testing::rows_text(
                  writer->connection(),
                  "SELECT startedAt, endedAt, contentKind, recordedOn FROM meeting"),
              c.row);
  }
}

TEST_F(Lifecycle, FinishImportEndsStampsAndQueuesInOneTransaction) {
  add_meeting("processing", "import", "NULL");
  // This key must be gone afterwards: finishing leaves phone_ended_here as the one row in
  // sync_state.
  ASSERT_TRUE(mark_import_recorded(pool(), kMeeting, 5));
  // The start moves from 10 to 5 and the end from NULL to 65.5, while 1000 turns up in both the
  // phone_ended_here stamp and the queue entry.
  ASSERT_TRUE(finish_import_meeting(pool(), kMeeting, 5, 65.5, 1000));
  EXPECT_EQ(meeting_row("startedAt, endedAt, state"), "5.0|65.5|ended");
  EXPECT_EQ(rows("SELECT k, v FROM sync_state"), fmt::format("phone_ended_here:{}|1000", kMeeting));
  EXPECT_EQ(rows("SELECT meetingId, queuedAt FROM meeting_post_waiting"),
            fmt::format("{}|1000.0", kMeeting));
}

TEST_F(Lifecycle, FinishImportFailureRollsEverythingBack) {
  add_meeting("processing", "import", "NULL");
  // The queue insert is the one refused, so the end time, the state and the phone_ended_here stamp
  // must not survive it. The test puts nothing into sync_state beforehand, which is what gives the
  // count of 0 its meaning.
  fail_inserts_into("meeting_post_waiting");
  auto done = finish_import_meeting(pool(), kMeeting, 5, 65, 1000);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            fmt::format("Failed to queue post-meeting work for {}: refused", kMeeting));
  EXPECT_EQ(meeting_row("state, endedAt"), "processing|NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state"), "0");
}

TEST_F(Lifecycle, EndImportWithoutPromotionStillEndsStampsAndQueues) {
  add_meeting("recording", "meeting", "NULL");
  ASSERT_TRUE(mark_import_recorded(pool(), kMeeting, 5));
  // The row is of kind 'meeting', so it is not promoted: the start stays 10 rather than 100 and
  // recordedOn stays NULL, yet the end of 50 is still written.
  auto promoted = end_import(pool(), kMeeting, 50, 100, "phone", 1000);
  ASSERT_TRUE(promoted) << promoted.error().message;
  EXPECT_FALSE(*promoted);
  EXPECT_EQ(meeting_row("startedAt, endedAt, state, recordedOn"), "10.0|50.0|ended|NULL");
  EXPECT_EQ(rows("SELECT k FROM sync_state"), fmt::format("phone_ended_here:{}", kMeeting));
  EXPECT_EQ(rows("SELECT queuedAt FROM meeting_post_waiting"), "1000.0");
}

TEST_F(Lifecycle, EndImportPromotesAndAddsTheOwnerOnlyWhenMissing) {
  add_owner();
  for (bool already : {false, true}) {
    SCOPED_TRACE(already);
    // The participant row of the first pass has to vanish with its meeting, or the second pass
    // would read two rows instead of one.
    exec("DELETE FROM meeting");
    add_meeting("processing", "import", "NULL");
    // An owner already present on the system channel is left there. This differs from
    // tag_device_owner_participant, which moves such a row to mic.
    if (already)
      exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                       "VALUES ('{}', '{}', 3, 'system')",
                       kMeeting, kOwner));
    // Ending at 70 gives the import a length of 60, counted from its start of 10. Promotion then
    // moves the start to 1000, so the end becomes 1060.
    auto promoted = end_import(pool(), kMeeting, 70, 1000, "watch", 2000);
    ASSERT_TRUE(promoted) << promoted.error().message;
    EXPECT_TRUE(*promoted);
    EXPECT_EQ(meeting_row("startedAt, endedAt, state, contentKind, recordedOn"),
              "1000.0|1060.0|ended|meeting|watch");
    EXPECT_EQ(rows("SELECT channel FROM meeting_participant"), already ? "system" : "mic");
  }
}

} // namespace
} // namespace vorma::app::meetings
