/*
 * Exercises absorb_meeting on a small library with a primary, a secondary, an import and a
 * recording. The fixture seeds those meetings; the tests add or change rows where they need to,
 * merge, and compare query results as text, with '|' between columns and ';' between rows.
 * Parameterised suites cover the end details, live calls, chapters and carried settings. For
 * refusals and failures a snapshot of the library is taken before and after the call, so a
 * half-done merge would show as a difference. The last test reaches the merge through
 * run_merge_with_next.
 */
#include "app/meetings/meeting_merge.h"

#include <string>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/meetings/merge_neighbours.h"

namespace vorma::app::meetings {
namespace {

// The primary 'p' runs 10:00 to 10:20, the secondary 's' 10:30 to 11:00
// (offset 1800 s); 'imp' is an import, 'rec' still recording.
class MeetingMerge : public database::testing::LibraryTest {
protected:
  // The base set-up runs before exec is used. Segment b1 carries readable word timings, b2 text
  // that does not parse and a1 none at all, which gives the shift its three cases. Line times
  // count from the start of their own meeting, so b1's 12.5 lies at 1812.5 on the primary's clock.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('sp1', 'Ann'), ('sp2', 'Bob'), ('sp3', 'Cy');"
         "INSERT INTO meeting (id, startedAt, endedAt, state, stopCause, endApp, userLinkedAt, "
         "agentWorkspaceId) VALUES "
         "('p', 36000, 37200, 'ended', 'user', 'teams', 36500, 'ws0'),"
         "('s', 37800, 39600, 'ended', 'callEnded', 'zoom', 38000, 'ws1');"
         "INSERT INTO meeting (id, startedAt, endedAt, state, contentKind) VALUES "
         "('imp', 40000, 40100, 'ended', 'import'), ('rec', 41000, NULL, 'recording', 'meeting');"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt, wordTimings) VALUES "
         "('a1', 'p', 'sp2', 'microphone', 'first', 1.0, 2.0, 1, NULL),"
         "('b1', 's', 'sp1', 'system', 'hi there', 12.5, 14.0, 1, "
         "'[{\"word\":\"hi\",\"startTime\":12.5,\"endTime\":13.0},"
         "{\"word\":\"there\",\"startTime\":13.25,\"endTime\":14.0}]'),"
         "('b2', 's', NULL, 'system', 'garbled', 20, 21, 1, '{broken');");
  }

  // Merges s into p unless a test names other meetings.
  Status merge(std::string_view primary = "p", std::string_view secondary = "s") {
    return absorb_meeting(pool(), primary, secondary);
  }

  void set_start(std::string_view id, double started_at) {
    exec("UPDATE meeting SET startedAt = " + std::to_string(started_at) + " WHERE id = '" +
         std::string(id) + "'");
  }

  // Renders the meetings and several tables hanging off them as one string, in fixed row orders,
  // so that equal strings mean equal contents there. meeting_tag and live_call, among others, are
  // not part of it; a test that depends on them has to query them itself.
  std::string library() {
    return rows("SELECT * FROM meeting ORDER BY id") + "/" +
           rows("SELECT id, meetingId, startTime, endTime, wordTimings FROM segment ORDER BY id") +
           "/" + rows("SELECT * FROM note ORDER BY id") + "/" +
           rows("SELECT * FROM summary ORDER BY id") + "/" +
           rows("SELECT * FROM meeting_participant ORDER BY meetingId, speakerId") + "/" +
           rows("SELECT * FROM meeting_removed_speaker ORDER BY meetingId, speakerId") + "/" +
           rows("SELECT * FROM action_point_meeting ORDER BY actionPointId, meetingId") + "/" +
           rows("SELECT * FROM sync_state ORDER BY k");
  }
};

TEST_F(MeetingMerge, TheSecondaryIsRetimedOntoThePrimaryClockAndGoes) {
  // Tag t1 and action point ap2 are on both meetings, so moving them meets a row that is already
  // there; t2 and the link of ap1 are on the secondary alone. The marker for p shows whether more
  // than the secondary's gets cleared.
  exec("INSERT INTO note (id, meetingId, segmentId, text, startTime, createdAt, updatedAt) VALUES "
       "('n1', 's', 'b1', 'timed', 12.5, 1, 1), ('n2', 's', NULL, 'untimed', NULL, 1, 1);"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('shot', 's', 30, 1, 1, 1);"
       "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt, meetingId, "
       "segmentId) VALUES ('sp1', 0, x'00', 7, 1, 's', 'b1');"
       "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'one', 1, 1), ('t2', 'two', 2, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('p', 't1', 5), ('s', 't1', 6),"
       "('s', 't2', 7);"
       "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) VALUES "
       "('ap1', 's', 'do it', 1, 1), ('ap2', 'p', 'other', 1, 1);"
       "INSERT INTO action_point_meeting (actionPointId, meetingId, linkedAt) VALUES "
       "('ap1', 's', 3), ('ap2', 's', 4), ('ap2', 'p', 2);"
       "INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:s', '1'), "
       "('phone_ended_here:p', '1');");
  // The streamed part is evaluated only when the assertion fails. It then merges a second time to
  // get at the message, which works because a failed merge leaves the library as it was.
  ASSERT_TRUE(merge()) << merge().error().message;

  EXPECT_EQ(rows("SELECT count(*) FROM meeting WHERE id = 's'"), "0");
  // The offset is 37800 - 36000 = 1800: b1 goes from 12.5 to 1812.5 and b2 from 20 to 1820, while
  // a1, the primary's own line, stays at 1.0.
  EXPECT_EQ(rows("SELECT id, meetingId, startTime, endTime FROM segment ORDER BY id"),
            "a1|p|1.0|2.0;b1|p|1812.5|1814.0;b2|p|1820.0|1821.0");
  // The words move by the same 1800, so 13.25 becomes 1813.25.
  EXPECT_EQ(rows("SELECT wordTimings FROM segment WHERE id = 'b1'"),
            R"([{"word":"hi","startTime":1812.5,"endTime":1813.0},)"
            R"({"word":"there","startTime":1813.25,"endTime":1814.0}])");
  // Timings that do not parse stay as they were, although the segment's own start and end have
  // moved.
  EXPECT_EQ(rows("SELECT wordTimings FROM segment WHERE id = 'b2'"), "{broken");
  EXPECT_EQ(rows("SELECT id, meetingId, startTime FROM note ORDER BY id"), "n1|p|1812.5;n2|p|NULL");
  EXPECT_EQ(rows("SELECT meetingId, startTime FROM screenshot"), "p|1830.0");
  EXPECT_EQ(rows("SELECT meetingId, segmentId FROM voice_reference"), "p|b1");
  // t1 keeps the primary's 5 over the secondary's 6; t2 arrives with its own 7.
  EXPECT_EQ(rows("SELECT tagId, addedAt FROM meeting_tag ORDER BY tagId"), "t1|5.0;t2|7.0");
  EXPECT_EQ(rows("SELECT id, sourceMeetingId FROM action_point ORDER BY id"), "ap1|p;ap2|p");
  // ap2 was linked to both and keeps the primary's linkedAt of 2, not the secondary's 4; ap1
  // arrives with its 3.
  EXPECT_EQ(rows("SELECT actionPointId, meetingId, linkedAt FROM action_point_meeting "
                 "ORDER BY actionPointId"),
            "ap1|p|3.0;ap2|p|2.0");
  EXPECT_EQ(rows("SELECT k FROM sync_state WHERE k LIKE 'phone_ended_here:%'"),
            "phone_ended_here:p");
}

TEST_F(MeetingMerge, EqualStartsLeaveTimesAndWordTimingsUntouched) {
  // The same start as p, which makes the offset 0.
  set_start("s", 36000);
  // Written with spaces: any rewrite would show.
  exec("UPDATE segment SET wordTimings = '[ {\"word\": \"hi\", \"startTime\": 12.5, "
       "\"endTime\": 13} ]' WHERE id = 'b1'");
  ASSERT_TRUE(merge()) << merge().error().message;
  EXPECT_EQ(rows("SELECT id, startTime, endTime, wordTimings FROM segment WHERE id != 'a1' "
                 "ORDER BY id"),
            "b1|12.5|14.0|[ {\"word\": \"hi\", \"startTime\": 12.5, \"endTime\": 13} ];"
            "b2|20.0|21.0|{broken");
}

struct EndCase {
  const char* name;
  // SQL text pasted into the update as it is, which lets a case say NULL.
  const char* secondary_end;
  const char* merged; // endedAt, stopCause, endApp, userLinkedAt of the primary afterwards
};

class AbsorbEnd : public MeetingMerge, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AbsorbEnd, TheLaterEndingPartDecides) {
  exec(std::string("UPDATE meeting SET endedAt = ") + GetParam().secondary_end + " WHERE id = 's'");
  ASSERT_TRUE(merge()) << merge().error().message;
  EXPECT_EQ(rows("SELECT endedAt, stopCause, endApp, userLinkedAt FROM meeting WHERE id = 'p'"),
            GetParam().merged);
}

// The primary ends at 37200. Only 39600 is later, and with it come the secondary's cause, app and
// link time together, never a mix of the two meetings. An equal end, an earlier one and a missing
// one leave the primary's four values alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbEnd,
    ::testing::Values(EndCase{"SecondaryLater", "39600", "39600.0|callEnded|zoom|38000.0"},
                      EndCase{"SecondaryWithoutEnd", "NULL", "37200.0|user|teams|36500.0"},
                      EndCase{"TieKeepsPrimary", "37200", "37200.0|user|teams|36500.0"},
                      EndCase{"SecondaryEarlier", "37000", "37200.0|user|teams|36500.0"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeetingMerge, PeopleOfTheSecondaryAreUnitedAndNoLongerRemoved) {
  // sp2 is in both meetings without a channel on the primary, sp3 in both with one, and sp4 in the
  // secondary alone.
  exec("INSERT INTO speaker (id, label) VALUES ('sp4', 'Di'), ('sp5', 'Ed');"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) VALUES "
       "('p', 'sp2', 1, NULL), ('p', 'sp3', 2, 'system'),"
       "('s', 'sp2', 10, 'mic'), ('s', 'sp3', 11, 'mic'), ('s', 'sp4', 12, 'system');"
       // sp1 only speaks in the secondary, sp4 takes part in it, sp5 does neither.
       "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES "
       "('p', 'sp1', 1), ('p', 'sp4', 1), ('p', 'sp5', 1), ('s', 'sp3', 1);");
  ASSERT_TRUE(merge()) << merge().error().message;
  // sp2 keeps addedAt 1 and takes the missing channel from the secondary; sp3 keeps 'system' over
  // 'mic'; sp4 comes over whole. sp1 has lines in the secondary but was no participant, and gets
  // no row here.
  EXPECT_EQ(rows("SELECT speakerId, addedAt, channel FROM meeting_participant ORDER BY speakerId"),
            "sp2|1.0|mic;sp3|2.0|system;sp4|12.0|system");
  // The removals of sp1 and sp4 are lifted and that of sp5 stays. The secondary's own removal of
  // sp3 does not pass to the primary.
  EXPECT_EQ(rows("SELECT meetingId, speakerId FROM meeting_removed_speaker"), "p|sp5");
}

struct LiveCallCase {
  const char* name;
  // The rows of a VALUES list; the test puts the table and column names before them.
  const char* calls;
  const char* after;
};

class AbsorbLiveCall : public MeetingMerge, public ::testing::WithParamInterface<LiveCallCase> {};

TEST_P(AbsorbLiveCall, MovesOnlyOntoAPrimaryWithoutOne) {
  exec(std::string("INSERT INTO live_call (meetingId, roomId, hostToken, callKey, hostUrl, "
                   "guestUrl, createdAt) VALUES ") +
       GetParam().calls);
  ASSERT_TRUE(merge()) << merge().error().message;
  // Reads the whole table, so the case Both also shows that the secondary's call does not outlive
  // its meeting.
  EXPECT_EQ(rows("SELECT meetingId, roomId FROM live_call"), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbLiveCall,
    ::testing::Values(LiveCallCase{"Both",
                                   "('p', 'rp', 't', 'k', 'h', 'g', 1), "
                                   "('s', 'rs', 't', 'k', 'h', 'g', 1)",
                                   "p|rp"},
                      LiveCallCase{"SecondaryOnly", "('s', 'rs', 't', 'k', 'h', 'g', 1)", "p|rs"}),
    [](const auto& info) { return info.param.name; });

struct ChapterCase {
  const char* name;
  const char* primary;   // chapters row of the primary: "" none, else content|profile id
  const char* secondary; // the same for the secondary
  const char* after;     // the primary's chapters afterwards: content|profile id|profile name
};

class AbsorbChapters : public MeetingMerge, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(AbsorbChapters, JoinOnThePrimaryClock) {
  const ChapterCase& c = GetParam();
  // Stores one chapters row from a "content|profile id" string. An empty string stores no row at
  // all, while an empty part after the bar stores a row with NULL in both profile columns.
  const auto insert = [&](std::string_view meeting, std::string_view row) {
    if (row.empty()) return;
    // Splits at the last bar, so the content may contain bars itself.
    const auto bar = row.rfind('|');
    const std::string profile(row.substr(bar + 1));
    exec("INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
         "generatedByProfileName) VALUES ('ch-" +
         std::string(meeting) + "', '" + std::string(meeting) + "', 'chapters', '" +
         std::string(row.substr(0, bar)) + "', 5, " +
         (profile.empty() ? "NULL, NULL" : "'" + profile + "', 'Name " + profile + "'") + ")");
  };
  insert("p", c.primary);
  insert("s", c.secondary);
  ASSERT_TRUE(merge()) << merge().error().message;
  EXPECT_EQ(rows("SELECT content, generatedByProfileId, generatedByProfileName FROM summary "
                 "WHERE kind = 'chapters'"),
            c.after);
}

// The secondary's times move by 1800 seconds: 00:05:00 becomes 2100, or 00:35:00, and the list
// comes out sorted. Short times are read too, "2:30" as 150 seconds, and written in full. Entries
// whose time is "bad" or empty go to the end unchanged. In SameSecondKeepsThePrimary the
// secondary's 00:00:00 lands on 00:30:00 and gives way, and its profile is dropped because the
// primary's chapters have none. In the last case the secondary offers nothing to join, so the
// primary's row stays as stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbChapters,
    ::testing::Values(
        ChapterCase{"SecondaryOnly", "",
                    R"([{"timestamp":"00:05:00","title":"B"},{"timestamp":"00:00:00","title":"A"}])"
                    "|x",
                    R"([{"timestamp":"00:30:00","title":"A"},{"timestamp":"00:35:00","title":"B"}])"
                    "|x|Name x"},
        ChapterCase{"BothStampedTakesThePrimaryProfile",
                    R"([{"timestamp":"00:00:00","title":"Intro"},{"timestamp":"bad","title":"X"}])"
                    "|p",
                    R"([{"timestamp":"00:00:00","title":"A"}])"
                    "|s",
                    R"([{"timestamp":"00:00:00","title":"Intro"},)"
                    R"({"timestamp":"00:30:00","title":"A"},{"timestamp":"bad","title":"X"}])"
                    "|p|Name p"},
        ChapterCase{
            "ShortFormChaptersAreRewrittenNotDropped",
            R"([{"timestamp":"2:30","title":"Short"},{"timestamp":"1:00:00","title":"Hour"}])"
            "|",
            R"([{"timestamp":"0:00","title":"A"},{"timestamp":"","title":"Untimed"}])"
            "|",
            R"([{"timestamp":"00:02:30","title":"Short"},)"
            R"({"timestamp":"00:30:00","title":"A"},)"
            R"({"timestamp":"01:00:00","title":"Hour"},)"
            R"({"timestamp":"","title":"Untimed"}])"
            "|NULL|NULL"},
        ChapterCase{"SameSecondKeepsThePrimary",
                    R"([{"timestamp":"00:30:00","title":"Primary"}])"
                    "|",
                    R"([{"timestamp":"00:00:00","title":"Secondary"},)"
                    R"({"timestamp":"00:01:00","title":"Later"}])"
                    "|s",
                    R"([{"timestamp":"00:30:00","title":"Primary"},)"
                    R"({"timestamp":"00:31:00","title":"Later"}])"
                    "|NULL|NULL"},
        ChapterCase{"NoSecondaryChaptersLeavesThePrimaryAsStored",
                    R"([{"timestamp":"bad","title":"X"}])"
                    "|p",
                    "not json|s",
                    R"([{"timestamp":"bad","title":"X"}])"
                    "|p|Name p"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeetingMerge, SummariesOtherThanChaptersGo) {
  // The secondary has no chapters, so p2 is not written again and keeps its id, even with an empty
  // list as content. The 'notes' summaries of both meetings go.
  exec("INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('p1', 'p', 'notes', 'x', 1), ('p2', 'p', 'chapters', '[]', 1),"
       "('s1', 's', 'notes', 'y', 1);");
  ASSERT_TRUE(merge()) << merge().error().message;
  EXPECT_EQ(rows("SELECT id FROM summary"), "p2");
}

struct CarryCase {
  const char* name;
  // SQL run on the seeded meetings before the merge; the case Nothing leaves it empty.
  const char* setup;
  const char* primary_after; // agentWorkspaceId, keepAudio, humanNotes
};

class AbsorbCarries : public MeetingMerge, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(AbsorbCarries, OntoThePrimary) {
  exec(GetParam().setup);
  ASSERT_TRUE(merge()) << merge().error().message;
  EXPECT_EQ(rows("SELECT agentWorkspaceId, keepAudio, humanNotes FROM meeting WHERE id = 'p'"),
            GetParam().primary_after);
}

// The secondary's 'ws1' does not replace 'ws0', but 'none' does. Joined notes are trimmed, so "  B
// \n" follows A as plain B after a blank line. The part that started first leads: a start of 35000
// puts B before the primary's A at 36000. If the secondary's notes are blank, the primary's are
// not written and keep their outer spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbCarries,
    ::testing::Values(
        CarryCase{"Nothing", "", "ws0|0|NULL"},
        CarryCase{"AssistantOff", "UPDATE meeting SET agentWorkspaceId = 'none' WHERE id = 's'",
                  "none|0|NULL"},
        CarryCase{"KeepAudio", "UPDATE meeting SET keepAudio = 1 WHERE id = 's'", "ws0|1|NULL"},
        CarryCase{"PrimaryKeepAudioStays", "UPDATE meeting SET keepAudio = 1 WHERE id = 'p'",
                  "ws0|1|NULL"},
        CarryCase{"NotesJoined",
                  "UPDATE meeting SET humanNotes = 'A' WHERE id = 'p';"
                  "UPDATE meeting SET humanNotes = '  B \n' WHERE id = 's'",
                  "ws0|0|A\n\nB"},
        CarryCase{"NotesOnlyOnTheSecondary", "UPDATE meeting SET humanNotes = ' B ' WHERE id = 's'",
                  "ws0|0|B"},
        CarryCase{"NotesInStartOrder",
                  "UPDATE meeting SET humanNotes = 'A' WHERE id = 'p';"
                  "UPDATE meeting SET humanNotes = 'B', startedAt = 35000 WHERE id = 's'",
                  "ws0|0|B\n\nA"},
        CarryCase{"OnlyPrimaryNotesAreNotRewritten",
                  "UPDATE meeting SET humanNotes = '  A  ' WHERE id = 'p';"
                  "UPDATE meeting SET humanNotes = '   ' WHERE id = 's'",
                  "ws0|0|  A  "}),
    [](const auto& info) { return info.param.name; });

struct Refusal {
  const char* name;
  const char* primary;
  const char* secondary;
  // The full message, compared for equality, so a change of wording in absorb_meeting has to be
  // made here too.
  const char* error;
};

class AbsorbRefusals : public MeetingMerge, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AbsorbRefusals, LeaveBothMeetings) {
  const Refusal& r = GetParam();
  const std::string before = library();
  auto merged = merge(r.primary, r.secondary);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message, r.error);
  EXPECT_EQ(library(), before);
}

// The first three cases pair a primary that fails with s, which would pass. The others use p,
// which passes, so that the checks on the secondary are reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbRefusals,
    ::testing::Values(
        Refusal{"MissingPrimary", "zz", "s",
                "Primary meeting zz not found: Query returned no rows"},
        Refusal{"RecordingPrimary", "rec", "s",
                "Cannot merge into primary meeting rec in state 'recording' \u2014 only ended "
                "meetings can be merge targets"},
        Refusal{"ImportPrimary", "imp", "s",
                "Cannot merge into primary meeting imp \u2014 imports cannot be merge targets"},
        Refusal{"MissingSecondary", "p", "zz",
                "Secondary meeting zz not found: Query returned no rows"},
        Refusal{"RecordingSecondary", "p", "rec",
                "Cannot merge secondary meeting rec in state 'recording' \u2014 only ended "
                "meetings can be merged"},
        Refusal{"ImportSecondary", "p", "imp",
                "Cannot merge secondary meeting imp \u2014 imports cannot be merged"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeetingMerge, IntoItselfIsRefusedBeforeTheWriterIsTaken) {
  // Holding the writer on this thread makes any attempt to take it fail.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto merged = merge("p", "p");
  ASSERT_FALSE(merged);
  // A merge that tried for the writer first would answer with "Failed to begin merge transaction"
  // instead.
  EXPECT_EQ(merged.error().message, "Cannot merge a meeting into itself");
}

struct Breakdown {
  const char* name;
  // A CREATE TRIGGER statement that makes one step of the merge fail.
  const char* trigger;
  const char* error;
};

class AbsorbFailures : public MeetingMerge, public ::testing::WithParamInterface<Breakdown> {};

TEST_P(AbsorbFailures, RollEverythingBack) {
  // Gives the steps something to work on: notes and keep-audio to carry, a participant to add, a
  // removal to lift, a chapter to join and a sync marker to clear. The triggers fire per row, so a
  // step that touches no row would not fail and the merge would go through.
  exec("UPDATE meeting SET humanNotes = 'B', keepAudio = 1 WHERE id = 's';"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('s', 'sp1', 1);"
       "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES "
       "('p', 'sp1', 1);"
       "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('c', 's', 'chapters', '[{\"timestamp\":\"00:00:00\",\"title\":\"A\"}]', 1),"
       "('n', 'p', 'notes', 'x', 1);"
       "INSERT INTO sync_state (k, v) VALUES ('phone_ended_here:s', '1');");
  // Created after the seeding, because a trigger on inserts or updates would make those statements
  // fail as well.
  exec(GetParam().trigger);
  const std::string before = library();
  auto merged = merge();
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message, GetParam().error);
  EXPECT_EQ(library(), before);
}

// Pastes its arguments between string literals, so both must be literals themselves. RAISE(ABORT)
// fails the statement that fired the trigger, and 'boom' becomes the end of the expected message.
#define BOOM(table, when)                                                                          \
  "CREATE TRIGGER boom " when " ON " table " BEGIN SELECT RAISE(ABORT, 'boom'); END"

// UPDATE OF limits a trigger to one column, which separates steps that write the same table: on
// segment, startTime stops the offset and wordTimings the shift after it; on meeting, endedAt and
// humanNotes do likewise. The cases reach from the first writes to the sync markers, where the
// secondary is already deleted inside the transaction and has to come back.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsorbFailures,
    ::testing::Values(Breakdown{"SegmentTimes", BOOM("segment", "BEFORE UPDATE OF startTime"),
                                "Failed to offset segment times for s: boom"},
                      Breakdown{"WordTimings", BOOM("segment", "BEFORE UPDATE OF wordTimings"),
                                "Failed to persist shifted wordTimings for b1: boom"},
                      Breakdown{"Participants", BOOM("meeting_participant", "BEFORE INSERT"),
                                "Failed to union participants from s: boom"},
                      Breakdown{"Chapters", BOOM("summary", "BEFORE INSERT"),
                                "Failed to insert chapters for p: boom"},
                      Breakdown{"End", BOOM("meeting", "BEFORE UPDATE OF endedAt"),
                                "Failed to update primary's endedAt: boom"},
                      Breakdown{"Notes", BOOM("meeting", "BEFORE UPDATE OF humanNotes"),
                                "Failed to carry notes onto primary p: boom"},
                      Breakdown{"DeleteSecondary", BOOM("meeting", "BEFORE DELETE"),
                                "Failed to delete secondary meeting s: boom"},
                      Breakdown{"SyncMarkers", BOOM("sync_state", "BEFORE DELETE"),
                                "Failed to forget s ended here: boom"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeetingMerge, MergingWithTheNextMeetingRunsTheAbsorb) {
  // s starts at 37800, ahead of imp and rec, so it is the next meeting after p. The merge step is
  // handed over as a function, here the real one.
  auto pair = run_merge_with_next(pool(), "p", absorb_meeting);
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(pair->secondary_id, "s");
  EXPECT_EQ(rows("SELECT id FROM meeting WHERE id IN ('p', 's')"), "p");
}

} // namespace
} // namespace vorma::app::meetings
