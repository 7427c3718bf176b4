/*
 * Deletes meetings from a library database and reads the tables back as text, to check what goes,
 * what stays and what is rolled back. The fixture inserts the calendar connection and speakers
 * that its helpers refer to, and the tests compare the error text of a deletion, empty for
 * success. Failures in the middle of a deletion are forced with temporary triggers that abort one
 * kind of write, which shows both the message and the state left behind.
 */
#include "app/meetings/meeting_delete.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

// The connection 'c1' that the calendar meetings of `scheduled_calendar` name.
constexpr const char* kCalendar =
    "INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
    "VALUES ('c1', 'google', 'ann@example.com', 1, 1);";

class DeleteMeeting : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec(kCalendar);
    exec("INSERT INTO speaker (id) VALUES ('s1'), ('s2');");
  }

  // A null calendar_id is stored as NULL, which makes the identity incomplete. The event id
  // follows from the meeting id: 's-a' gets 'ev-s-a'.
  void scheduled_calendar(const char* id, const char* calendar_id, const char* state = "scheduled",
                          const char* source = "calendar") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, calendarSource, "
                     "calendarConnectionId, calendarId, calendarEventId) VALUES ('{}', 10, '{}', "
                     "'{}', 'google', 'c1', {}, 'ev-{}')",
                     id, state, source, calendar_id ? fmt::format("'{}'", calendar_id) : "NULL",
                     id));
  }

  // Two speakers with one segment each: s1 asks 'why?' (one word, one question) and s2 says
  // 'because so' (two words). The rollup tests count on these numbers.
  void ended_with_speech(const char* id, const char* kind = "meeting") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, contentKind) VALUES "
                     "('{0}', 100, 200, 'ended', '{1}');"
                     "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{0}-a', '{0}', 's1', 'microphone', 'why?', 0, "
                     "1, 1), ('{0}-b', '{0}', 's2', 'system', 'because so', 1, 3, 1);",
                     id, kind));
  }

  std::string delete_text(std::string_view id) {
    auto deleted = delete_meeting(pool(), id);
    return deleted ? std::string() : deleted.error().message;
  }
};

TEST_F(DeleteMeeting, MissingMeetingSucceedsWithoutTraces) {
  EXPECT_EQ(delete_text("nope"), "");
  // `rows` joins columns with '|' and rows with ';', so this is one row of three zero counts.
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM calendar_event_tombstone), (SELECT count(*) FROM "
                 "external_meeting_tombstone), (SELECT count(*) FROM insight_meeting)"),
            "0|0|0");
}

TEST_F(DeleteMeeting, ScheduledCalendarMeetingLeavesTheFirstTombstone) {
  scheduled_calendar("s-a", "cal");
  const double before = now_seconds();
  EXPECT_EQ(delete_text("s-a"), "");
  EXPECT_EQ(rows("SELECT calendarSource, calendarConnectionId, calendarId, calendarEventId FROM "
                 "calendar_event_tombstone"),
            "google|c1|cal|ev-s-a");
  const std::string first = rows("SELECT deletedAt FROM calendar_event_tombstone");
  // The one second of slack allows for rounding when the stored time is read back as text.
  EXPECT_GE(std::stod(first), before - 1);
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");

  // The same event scheduled and deleted again keeps the first time.
  exec("UPDATE calendar_event_tombstone SET deletedAt = 5");
  scheduled_calendar("s-a", "cal");
  EXPECT_EQ(delete_text("s-a"), "");
  // The insert ignores the duplicate event, so the 5 set above survives; a replaced row would hold
  // the current time.
  EXPECT_EQ(rows("SELECT deletedAt FROM calendar_event_tombstone"), "5.0");
}

// Each meeting misses one condition: 'no-cal' has no calendar id, 'rec' and 'ended' are not in
// state 'scheduled', and 'manual' has another source. The calendar ids differ so that the meetings
// do not share one.
TEST_F(DeleteMeeting, CalendarTombstoneOnlyForACompleteScheduledCalendarIdentity) {
  scheduled_calendar("no-cal", nullptr);
  scheduled_calendar("rec", "cal1", "recording");
  scheduled_calendar("ended", "cal2", "ended");
  scheduled_calendar("manual", "cal3", "scheduled", "manual");
  for (const char* id : {"no-cal", "rec", "ended", "manual"})
    EXPECT_EQ(delete_text(id), "") << id;
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM calendar_event_tombstone"), "0");
}

// x1 adds its reference beside the one already there, and x2, whose reference is NULL, adds
// nothing.
TEST_F(DeleteMeeting, ExternalReferenceIsTombstoned) {
  exec("INSERT INTO meeting (id, startedAt, state, externalRef) VALUES "
       "('x1', 1, 'scheduled', 'ref-1'), ('x2', 1, 'scheduled', NULL);"
       "INSERT INTO external_meeting_tombstone VALUES ('ref-old', 3);");
  EXPECT_EQ(delete_text("x1"), "");
  EXPECT_EQ(delete_text("x2"), "");
  EXPECT_EQ(rows("SELECT externalRef FROM external_meeting_tombstone ORDER BY externalRef"),
            "ref-1;ref-old");
}

TEST_F(DeleteMeeting, SyncKeysOfTheMeetingGo) {
  exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1);"
       "INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:m1', '1'), "
       "('import_recorded_at:m1', '2'), ('phone_ended_here:m2', '3');");
  EXPECT_EQ(delete_text("m1"), "");
  // The pattern limits the result to keys with ':m' in them, so any other sync keys cannot disturb
  // the comparison. The key of m2 must stay.
  EXPECT_EQ(rows("SELECT k FROM sync_state WHERE k LIKE '%:m%' ORDER BY k"), "phone_ended_here:m2");
}

TEST_F(DeleteMeeting, EndedMeetingWithSpeechLeavesAFrozenRollup) {
  ended_with_speech("m1");
  const double before = now_seconds();
  EXPECT_EQ(delete_text("m1"), "");
  // Two speakers, 1 + 2 = 3 words and one question; the last 1 is the frozen flag.
  EXPECT_EQ(rows("SELECT meetingId, speakerCount, wordCount, questionCount, frozen FROM "
                 "insight_meeting"),
            "m1|2|3|1|1");
  EXPECT_GE(std::stod(rows("SELECT computedAt FROM insight_meeting")), before - 1);
  // s2 speaks right after the question of s1 and so is counted with one answer.
  EXPECT_EQ(rows("SELECT speakerId, turnCount, answerCount FROM insight_meeting_speaker ORDER BY "
                 "speakerId"),
            "s1|1|0;s2|1|1");
  // The segments are gone with the meeting, so the counts above must have been taken before the
  // row was deleted.
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "0");
}

// There is no endedAt, so the end comes from the last segment: start 100 plus segment end 42 gives
// 142.
TEST_F(DeleteMeeting, MeetingWithoutEndFreezesTheSegmentEnd) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 100, 'processing');"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) VALUES ('g', 'm1', 's1', 'microphone', 'hi', 0, 42, 1);");
  EXPECT_EQ(delete_text("m1"), "");
  EXPECT_EQ(rows("SELECT endedAt, frozen FROM insight_meeting"), "142.0|1");
}

// Both meetings start with an unfrozen rollup, which the deletion must remove and not freeze.
// 'imp' has speech but is an import; the only segment of 'quiet' is redacted.
TEST_F(DeleteMeeting, ImportsAndSilentMeetingsLoseTheirRollup) {
  ended_with_speech("imp", "import");
  exec("INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('quiet', 1, 2, 'ended');"
       "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt, "
       "redacted) VALUES ('q', 'quiet', 'system', 'hidden', 0, 1, 1, 1);"
       "INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
       "wordCount, speechSeconds, unassignedSeconds, questionCount, frozen, computedAt) VALUES "
       "('imp', 1, 2, 'import', 0, 1, 1, 1, 0, 0, 1), ('quiet', 1, 2, 'x', 0, 1, 1, 1, 0, 0, 1);");
  EXPECT_EQ(delete_text("imp"), "");
  EXPECT_EQ(delete_text("quiet"), "");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting"), "0");
  EXPECT_EQ(rows("SELECT count(*) FROM insight_meeting_speaker"), "0");
}

TEST_F(DeleteMeeting, AFailedRollupKeepsThePreviousOneFrozen) {
  ended_with_speech("m1");
  // The old rollup is inserted before the trigger exists, or the trigger would abort that insert
  // too. A temporary trigger acts only on the connection that created it, so this works because
  // `exec` and the deletion share one.
  exec("INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
       "wordCount, speechSeconds, unassignedSeconds, questionCount, frozen, computedAt) VALUES "
       "('m1', 100, 200, 'old', 1, 7, 1, 0, 0, 0, 1);"
       "INSERT INTO insight_meeting_speaker VALUES ('m1', 's1', 7, 1, 1, 1, 0, 0, 0, 0);"
       "CREATE TEMP TRIGGER full BEFORE INSERT ON insight_meeting_speaker "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // Must exist before the deletion to catch the warning it logs.
  vorma::testing::LogCapture logs;
  EXPECT_EQ(delete_text("m1"), "");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  // Source 'old' and 7 words show that the partly written new rollup was undone, while frozen went
  // from 0 to 1.
  EXPECT_EQ(rows("SELECT source, wordCount, frozen FROM insight_meeting"), "old|7|1");
  EXPECT_EQ(rows("SELECT speakerId, wordCount FROM insight_meeting_speaker"), "s1|7");
  bool logged = false;
  for (const auto& line : logs.lines())
    logged |= line.level == log::Level::Warn &&
              line.message == "Insights recompute failed on delete: Failed to write speaker "
                              "rollup for m1: disk full";
  EXPECT_TRUE(logged);
}

// The trigger stops the row delete, which comes after the rollup and the external tombstone have
// been written. Their zero counts therefore prove the rollback; the sync key is still there
// because its clean-up comes later.
TEST_F(DeleteMeeting, AFailedRowDeleteUndoesEverything) {
  ended_with_speech("m1");
  exec("UPDATE meeting SET externalRef = 'ref' WHERE id = 'm1';"
       "INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:m1', '1');"
       "CREATE TEMP TRIGGER keep BEFORE DELETE ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'locked'); END;");
  EXPECT_EQ(delete_text("m1"), "Failed to delete meeting m1: locked");
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM meeting), (SELECT count(*) FROM insight_meeting), "
                 "(SELECT count(*) FROM external_meeting_tombstone), (SELECT count(*) FROM "
                 "sync_state WHERE k = 'phone_ended_here:m1')"),
            "1|0|0|1");
}

// One meeting serves all three failures, since each rolls back and leaves it in place. The failing
// step moves towards the start of the deletion: calendar tombstone, sync keys, external tombstone.
TEST_F(DeleteMeeting, FailureTextsOfTheLaterSteps) {
  scheduled_calendar("s-a", "cal");
  exec("CREATE TEMP TRIGGER no_tomb BEFORE INSERT ON calendar_event_tombstone "
       "BEGIN SELECT RAISE(ABORT, 'nope'); END;");
  EXPECT_EQ(delete_text("s-a"), "Failed to insert calendar event tombstone: nope");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
  // The earlier trigger has to go before the next one is tried. The sync key is needed because a
  // delete trigger runs per row and would not fire without a matching one.
  exec("DROP TRIGGER temp.no_tomb;"
       "CREATE TEMP TRIGGER no_forget BEFORE DELETE ON sync_state "
       "BEGIN SELECT RAISE(ABORT, 'held'); END;"
       "INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:s-a', '1');");
  EXPECT_EQ(delete_text("s-a"), "Failed to forget s-a ended here: held");
  // Without an externalRef the tombstone insert would select no row, and the new trigger would
  // never fire.
  exec("DROP TRIGGER temp.no_forget;"
       "UPDATE meeting SET externalRef = 'r' WHERE id = 's-a';"
       "CREATE TEMP TRIGGER no_ext BEFORE INSERT ON external_meeting_tombstone "
       "BEGIN SELECT RAISE(ABORT, 'ro'); END;");
  EXPECT_EQ(delete_text("s-a"), "Failed to tombstone scheduled meeting: ro");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "1");
}

} // namespace
} // namespace vorma::app::meetings
