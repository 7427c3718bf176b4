/*
 * Splits one prepared meeting in many ways and compares the resulting rows, read back as text,
 * with what each half should hold. The fixture fills a library with a meeting, its lines and
 * speakers, and a second meeting that must stay out of it; each test adds the rows it is about and
 * then calls the split, by default at the line starting at 200.4. Tables of cases cover the stop
 * details, the chapters, the refusals and a failure at various steps. The last two groups take a
 * text snapshot of the affected tables before and after, to show that an unsuccessful split
 * changes nothing.
 */
#include "app/meetings/meeting_split.h"

#include <string>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

// An ended meeting from 1000 to 1600 with lines at 0, 100, 200.4 (with word
// timings) and 300, two speakers, and stop details.
class MeetingSplit : public database::testing::LibraryTest {
protected:
  // Runs the base fixture's setup first, since the inserts need its library. The clock values are
  // chosen to tell the cases apart: with a start of 1000 and a cut at 200.4 the halves meet at
  // 1200.4, so the link made at 1300 falls in the later half. Line s3 holds timings that are no
  // list, and x1 belongs to the other meeting.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('sp1', 'Ann'), ('sp2', 'Bob'), ('sp3', 'Cy');"
         "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
         "calendarEventId, micLocked, systemLocked, detectedApp, keepAudio, contentKind, "
         "agentWorkspaceId, autoSummarize, summaryProfileId, stopCause, endApp, recordedOn, "
         "sourceLocks, userLinkedAt, startCause) VALUES ('m', 'Weekly', 1000, 1600, 'ended', "
         "'manual', 'my notes', 'ev1', 0, 0, 'zoom', 1, 'meeting', 'ws1', 1, 'prof', "
         "'callEnded', 'zoom', 'phone', 3, 1300, 'user');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('other', 5000, 'ended');"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt, wordTimings) VALUES "
         "('s0', 'm', 'sp1', 'microphone', 'hello', 0, 5, 1, NULL),"
         "('s1', 'm', 'sp2', 'system', 'budget', 100, 110, 1, NULL),"
         "('s2', 'm', 'sp1', 'microphone', 'hiring now', 200.4, 205, 1, "
         "'[{\"word\":\"hiring\",\"startTime\":200.5,\"endTime\":201.0},"
         "{\"word\":\"now\",\"startTime\":201.5,\"endTime\":204.5}]'),"
         "('s3', 'm', 'sp2', 'system', 'done', 300, 310, 1, 'not a list'),"
         "('x1', 'other', NULL, 'system', 'elsewhere', 50, 60, 1, NULL);");
  }

  // The meeting is fixed to 'm'; tests that need another one call split_meeting_at_segment
  // themselves.
  Result<SplitMeetings> split(std::string_view segment_id = "s2") {
    return split_meeting_at_segment(pool(), "m", segment_id);
  }

  // Every row the split may touch, for checking that a failure leaves them all.
  std::string library() {
    // Each query has an ORDER BY, so two snapshots of the same data give the same string. For the
    // lines it takes just the columns that the split rewrites, besides their id.
    return rows("SELECT * FROM meeting ORDER BY id") + "/" +
           rows("SELECT id, meetingId, startTime, endTime, wordTimings FROM segment ORDER BY id") +
           "/" + rows("SELECT * FROM note ORDER BY id") + "/" +
           rows("SELECT * FROM screenshot ORDER BY id") + "/" +
           rows("SELECT * FROM summary ORDER BY id") + "/" +
           rows("SELECT * FROM meeting_participant ORDER BY meetingId, speakerId") + "/" +
           rows("SELECT * FROM meeting_removed_speaker ORDER BY meetingId, speakerId") + "/" +
           rows("SELECT * FROM meeting_copied ORDER BY meetingId") + "/" +
           rows("SELECT * FROM meeting_post_waiting ORDER BY meetingId");
  }
};

TEST_F(MeetingSplit, LinesFromTheCutOnBecomeANewMeetingOnItsOwnClock) {
  // Shares its start with s2, so it shows that the cut goes by time and takes every line that
  // begins there, not just the one named.
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('s2b', 'm', 'system', 'same start', 200.4, 202, 1)");
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  const Meeting& original = halves->original;
  const Meeting& created = halves->created;

  EXPECT_EQ(original.id, "m");
  EXPECT_EQ(original.title, "Weekly");
  // The start of 1000 plus the line's 200.4; the new meeting must begin at the same moment.
  EXPECT_EQ(original.ended_at, 1200.4);
  EXPECT_EQ(original.human_notes, "my notes");
  EXPECT_EQ(original.calendar_event_id, "ev1");

  // The length of a UUID in text form: 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(created.id.size(), 36u);
  EXPECT_EQ(created.title, "New recording");
  EXPECT_EQ(created.state, "ended");
  EXPECT_EQ(created.started_at, 1200.4);
  EXPECT_EQ(created.ended_at, 1600);
  // The user's notes and the calendar event stay with the original, where both were checked above,
  // and must not appear twice.
  EXPECT_EQ(created.human_notes, std::nullopt);
  EXPECT_EQ(created.calendar_event_id, std::nullopt);
  EXPECT_EQ(created.source, "manual");
  EXPECT_EQ(created.detected_app, "zoom");
  EXPECT_TRUE(created.keep_audio);
  EXPECT_EQ(created.content_kind, "meeting");
  EXPECT_EQ(created.agent_workspace_id, "ws1");
  EXPECT_EQ(created.auto_summarize, true);
  EXPECT_EQ(created.summary_profile_id, "prof");
  EXPECT_EQ(created.recorded_on, "phone");

  const std::string id = created.id;
  // Lines before the cut keep their times as they were.
  EXPECT_EQ(rows("SELECT id, startTime, endTime FROM segment WHERE meetingId = 'm' ORDER BY id"),
            "s0|0.0|5.0;s1|100.0|110.0");
  // Subtracting 200.4 leaves tiny binary remainders, so the values are rounded to six places
  // before the comparison: 205 becomes 4.6 and 300 becomes 99.6.
  EXPECT_EQ(rows("SELECT id, round(startTime, 6), round(endTime, 6) FROM segment WHERE "
                 "meetingId = '" +
                 id + "' ORDER BY id"),
            "s2|0.0|4.6;s2b|0.0|1.6;s3|99.6|109.6");
  EXPECT_EQ(rows("SELECT count(*) FROM segment WHERE meetingId = 'other'"), "1");
  // Word times follow their line; unreadable timings stay as stored.
  EXPECT_EQ(rows("SELECT json_group_array(round(value ->> 'startTime', 6) || '-' || "
                 "round(value ->> 'endTime', 6)) FROM segment, json_each(wordTimings) "
                 "WHERE segment.id = 's2'"),
            "[\"0.1-0.6\",\"1.1-4.1\"]");
  EXPECT_EQ(rows("SELECT wordTimings FROM segment WHERE id = 's3'"), "not a list");
}

// The link time is a piece of SQL, so "NULL" works as well as a number. The two expected texts are
// whole rows, with columns joined by a bar in the order of the SELECT in the test: stop cause, end
// app, link time, recorded on, source locks, start cause.
struct LinkCase {
  const char* name;
  const char* user_linked_at;
  const char* original_after;
  const char* created_after;
};

class SplitStopDetails : public MeetingSplit, public ::testing::WithParamInterface<LinkCase> {};

// The stop belongs to the later half; a link made before the cut to neither.
TEST_P(SplitStopDetails, MoveToTheNewMeeting) {
  const LinkCase& c = GetParam();
  // Overwrites the fixture's 1300, so each case sets the link time on its side of 1200.4.
  exec(std::string("UPDATE meeting SET userLinkedAt = ") + c.user_linked_at + " WHERE id = 'm'");
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  EXPECT_EQ(rows("SELECT stopCause, endApp, userLinkedAt, recordedOn, sourceLocks, startCause "
                 "FROM meeting WHERE id = 'm'"),
            c.original_after);
  EXPECT_EQ(rows("SELECT stopCause, endApp, userLinkedAt, recordedOn, sourceLocks, startCause "
                 "FROM meeting WHERE id = '" +
                 halves->created.id + "'"),
            c.created_after);
}

// The original loses its stop details and link in all four cases but keeps its start cause, which
// the new meeting does not get. LinkAtCut pins down the edge: a link at exactly 1200.4 counts as
// belonging to the later half.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStopDetails,
    ::testing::Values(LinkCase{"LinkAfterCut", "1300", "NULL|NULL|NULL|phone|3|user",
                               "callEnded|zoom|1300.0|phone|3|NULL"},
                      LinkCase{"LinkAtCut", "1200.4", "NULL|NULL|NULL|phone|3|user",
                               "callEnded|zoom|1200.4|phone|3|NULL"},
                      LinkCase{"LinkBeforeCut", "1100", "NULL|NULL|NULL|phone|3|user",
                               "callEnded|zoom|NULL|phone|3|NULL"},
                      LinkCase{"NoLink", "NULL", "NULL|NULL|NULL|phone|3|user",
                               "callEnded|zoom|NULL|phone|3|NULL"}),
    [](const auto& info) { return info.param.name; });

TEST_F(MeetingSplit, NotesScreenshotsAndVoiceReferencesFollowTheirLines) {
  // The anchored notes have times that disagree with their lines on purpose. The one at 150 hangs
  // on s2 and must move, the one at 250 hangs on s1 and must stay, so the line decides and not the
  // time. The free notes test the time instead, one of them exactly at the cut. The third voice
  // reference has no line at all.
  exec("INSERT INTO note (id, meetingId, segmentId, text, startTime, createdAt, updatedAt) VALUES "
       "('n_anchored_early', 'm', 's2', 'a', 150, 1, 1),"
       "('n_anchored_untimed', 'm', 's3', 'b', NULL, 1, 1),"
       "('n_anchored_kept', 'm', 's1', 'c', 250, 1, 1),"
       "('n_free_late', 'm', NULL, 'd', 250.4, 1, 1),"
       "('n_free_at_cut', 'm', NULL, 'e', 200.4, 1, 1),"
       "('n_free_early', 'm', NULL, 'f', 50, 1, 1),"
       "('n_timeless', 'm', NULL, 'g', NULL, 1, 1);"
       "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) VALUES "
       "('shot_early', 'm', 200, 1, 1, 1), ('shot_late', 'm', 210.4, 1, 1, 1);"
       "INSERT INTO voice_reference (speakerId, slot, embedding, duration, createdAt, meetingId, "
       "segmentId) VALUES ('sp1', 0, x'00', 7, 1, 'm', 's2'), ('sp2', 0, x'00', 7, 1, 'm', 's1'),"
       "('sp3', 0, x'00', 7, 1, 'm', NULL);");
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  const std::string created = "'" + halves->created.id + "'";
  // 150 less 200.4 gives -50.4: the anchored note is shifted by the same amount as its line, even
  // below zero. The free notes at 200.4 and 250.4 land at 0 and 50.
  EXPECT_EQ(rows("SELECT id, round(startTime, 6) FROM note WHERE meetingId = " + created +
                 " ORDER BY id"),
            "n_anchored_early|-50.4;n_anchored_untimed|NULL;n_free_at_cut|0.0;n_free_late|50.0");
  // What stays keeps its times unshifted, and the free note without a time stays too.
  EXPECT_EQ(rows("SELECT id, startTime FROM note WHERE meetingId = 'm' ORDER BY id"),
            "n_anchored_kept|250.0;n_free_early|50.0;n_timeless|NULL");
  // The screenshot at 210.4 moves to 10, while the one at 200 lies just before the cut and stays.
  EXPECT_EQ(rows("SELECT id, round(startTime, 6) FROM screenshot WHERE meetingId = " + created),
            "shot_late|10.0");
  EXPECT_EQ(rows("SELECT id, startTime FROM screenshot WHERE meetingId = 'm'"), "shot_early|200.0");
  // Voice references follow their line: sp1's is tied to s2 and moves, sp2's to s1 and stays, and
  // sp3's, with no line, stays as well.
  EXPECT_EQ(rows("SELECT speakerId FROM voice_reference WHERE meetingId = " + created), "sp1");
  EXPECT_EQ(rows("SELECT speakerId FROM voice_reference WHERE meetingId = 'm' ORDER BY speakerId"),
            "sp2;sp3");
}

TEST_F(MeetingSplit, BothHalvesKeepThePeopleTheMarkerAndWaitForTheirWork) {
  // Gives the original one row of each kind that must be copied, and two summaries that are not
  // chapters and must go.
  exec("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) VALUES "
       "('m', 'sp1', 10, 'mic'), ('m', 'sp2', 11, NULL);"
       "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES "
       "('m', 'sp3', 12);"
       "INSERT INTO meeting_copied (meetingId, attributionDue, locksApplied, hintLocked) VALUES "
       "('m', 0, 1, 1);"
       "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('sum1', 'm', 'notes', 'old summary', 1), ('sum2', 'm', 'insights', '{}', 1);");
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  const std::string created = "'" + halves->created.id + "'";
  // The same expectations hold for both halves, because these rows are copied and not moved; the
  // trace names the half that failed.
  for (const std::string& meeting : {std::string("'m'"), created}) {
    SCOPED_TRACE(meeting);
    EXPECT_EQ(
        rows("SELECT speakerId, addedAt, channel FROM meeting_participant WHERE meetingId = " +
             meeting + " ORDER BY speakerId"),
        "sp1|10.0|mic;sp2|11.0|NULL");
    EXPECT_EQ(rows("SELECT speakerId, removedAt FROM meeting_removed_speaker WHERE meetingId = " +
                   meeting),
              "sp3|12.0");
    EXPECT_EQ(rows("SELECT attributionDue, locksApplied, hintLocked FROM meeting_copied WHERE "
                   "meetingId = " +
                   meeting),
              "0|1|1");
    // Each half is queued once for its own later work.
    EXPECT_EQ(rows("SELECT count(*) FROM meeting_post_waiting WHERE meetingId = " + meeting), "1");
  }
  // Counted over the whole library: the old summaries are gone from the original and were not
  // carried to the new meeting.
  EXPECT_EQ(rows("SELECT count(*) FROM summary"), "0");
}

TEST_F(MeetingSplit, AMeetingNotReceivedGetsNoReceivedMarker) {
  // The fixture adds no meeting_copied row, so there is nothing to carry and neither half may end
  // up with one.
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_copied"), "0");
}

TEST_F(MeetingSplit, AChannelLockWithNobodyOnItsChannelIsReleasedInBothHalves) {
  // Both channels are locked, but the one participant is on 'system'. The mic lock therefore has
  // nobody behind it and must fall in both halves, while the system lock stands in both.
  exec("UPDATE meeting SET micLocked = 1, systemLocked = 1 WHERE id = 'm';"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) VALUES "
       "('m', 'sp2', 11, 'system');");
  auto halves = split();
  ASSERT_TRUE(halves) << halves.error().message;
  EXPECT_FALSE(halves->original.mic_locked);
  EXPECT_TRUE(halves->original.system_locked);
  EXPECT_FALSE(halves->created.mic_locked);
  EXPECT_TRUE(halves->created.system_locked);
}

// The cut is given as a number, from which the test makes a line starting there, so a case can cut
// at any time.
struct ChapterCase {
  const char* name;
  const char* stored; // content of the original's chapters row
  double cut;
  const char* original_after; // "unchanged", "" for no row, or the content
  const char* created_after;  // "" for no row
};

class SplitChapters : public MeetingSplit, public ::testing::WithParamInterface<ChapterCase> {};

TEST_P(SplitChapters, DivideAtTheCut) {
  const ChapterCase& c = GetParam();
  // Adds the line to cut at and a chapters row with a profile, a prompt and a creation time of 5.
  // Those fields later tell a rewritten row from one left alone.
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('cut', 'm', 'system', 'cut here', " +
       std::to_string(c.cut) +
       ", 999, 1);"
       "INSERT INTO summary (id, meetingId, kind, content, createdAt, generatedByProfileId, "
       "generatedByProfileName, generatedByPromptId) VALUES ('ch', 'm', 'chapters', '" +
       c.stored + "', 5, 'p1', 'Model', 'prompt')");

  auto halves = split("cut");
  ASSERT_TRUE(halves) << halves.error().message;
  // A written row carries the stored row's profile and no prompt.
  const auto written = [](std::string_view content) {
    // The final 0 is the result of createdAt = 5, so a written row must have a creation time other
    // than the stored one.
    return content.empty() ? std::string() : std::string(content) + "|p1|Model|NULL|0";
  };
  const std::string read = "SELECT content, generatedByProfileId, generatedByProfileName, "
                           "generatedByPromptId, createdAt = 5 FROM summary WHERE meetingId = ";
  // "unchanged" asks for more than equal content: the prompt must still be there and the creation
  // time must still be 5, which shows that the row was not written again.
  EXPECT_EQ(rows(read + "'m'"), std::string_view(c.original_after) == "unchanged"
                                    ? std::string(c.stored) + "|p1|Model|prompt|1"
                                    : written(c.original_after));
  EXPECT_EQ(rows(read + "'" + halves->created.id + "'"), written(c.created_after));
}

// Chapters at 0, 150 and 300 seconds.
constexpr const char* kThreeChapters =
    R"([{"timestamp":"00:00:00","title":"Intro"},{"timestamp":"00:02:30","title":"Budget"},)"
    R"({"timestamp":"00:05:00","title":"Hiring"}])";

// A cut of 200.4 sets the limit at 199 seconds, so chapters at 0 and 150 stay, and the one at 300
// moves to 99.6, written 00:01:39. The chapter under way also opens the new meeting. With a cut of
// 300.5 the limit is 299: the chapter at 300 moves to zero and no opening copy is added. Chapters
// at 199 and 200 both land on zero, where the later title wins. Staying chapters keep their
// timestamp text, such as 2:30, while moved ones get the long form.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitChapters,
    ::testing::Values(
        ChapterCase{"CutInsideAChapter", kThreeChapters, 200.4,
                    R"([{"timestamp":"00:00:00","title":"Intro"},)"
                    R"({"timestamp":"00:02:30","title":"Budget"}])",
                    R"([{"timestamp":"00:00:00","title":"Budget"},)"
                    R"({"timestamp":"00:01:39","title":"Hiring"}])"},
        ChapterCase{"CutAfterTheLastChapter", kThreeChapters, 400, "unchanged",
                    R"([{"timestamp":"00:00:00","title":"Hiring"}])"},
        ChapterCase{"ChapterJustBeforeTheCutMovesToZero", kThreeChapters, 300.5,
                    R"([{"timestamp":"00:00:00","title":"Intro"},)"
                    R"({"timestamp":"00:02:30","title":"Budget"}])",
                    R"([{"timestamp":"00:00:00","title":"Hiring"}])"},
        ChapterCase{"OnlyChapterAfterTheCut", R"([{"timestamp":"00:05:00","title":"Hiring"}])",
                    200.4, "", R"([{"timestamp":"00:01:39","title":"Hiring"}])"},
        ChapterCase{"ChaptersLandingOnOneSecondKeepTheLast",
                    R"([{"timestamp":"00:00:00","title":"Intro"},)"
                    R"({"timestamp":"00:03:19","title":"A"},{"timestamp":"00:03:20","title":"B"}])",
                    200.4, R"([{"timestamp":"00:00:00","title":"Intro"}])",
                    R"([{"timestamp":"00:00:00","title":"B"}])"},
        ChapterCase{"StoredOutOfOrderIsRewrittenInOrder",
                    R"([{"timestamp":"00:02:30","title":"Budget"},)"
                    R"({"timestamp":"00:00:00","title":"Intro"}])",
                    400,
                    R"([{"timestamp":"00:00:00","title":"Intro"},)"
                    R"({"timestamp":"00:02:30","title":"Budget"}])",
                    R"([{"timestamp":"00:00:00","title":"Budget"}])"},
        ChapterCase{
            "ShortFormChaptersKeepTheirPlaces",
            R"([{"timestamp":"0:00","title":"Intro"},{"timestamp":"2:30","title":"Budget"},)"
            R"({"timestamp":"5:00","title":"Hiring"}])",
            200.4,
            R"([{"timestamp":"0:00","title":"Intro"},{"timestamp":"2:30","title":"Budget"}])",
            R"([{"timestamp":"00:00:00","title":"Budget"},)"
            R"({"timestamp":"00:01:39","title":"Hiring"}])"},
        ChapterCase{
            "ChaptersWithoutATimeStayWithTheOriginal",
            R"([{"timestamp":"00:00:00","title":"Intro"},{"timestamp":"later","title":"Notes"},)"
            R"({"timestamp":"00:05:00","title":"Hiring"}])",
            200.4,
            R"([{"timestamp":"00:00:00","title":"Intro"},)"
            R"({"timestamp":"later","title":"Notes"}])",
            R"([{"timestamp":"00:00:00","title":"Intro"},)"
            R"({"timestamp":"00:01:39","title":"Hiring"}])"},
        ChapterCase{"UnparseableChaptersAreLeftAlone", "not json", 200.4, "unchanged", ""}),
    [](const auto& info) { return info.param.name; });

// The setup is SQL run before the snapshot, and may be empty; the error is compared in full.
struct Refusal {
  const char* name;
  const char* setup;
  const char* meeting;
  const char* segment;
  const char* error;
};

class SplitRefusals : public MeetingSplit, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SplitRefusals, LeaveTheLibraryAsItWas) {
  const Refusal& r = GetParam();
  // An empty setup is not sent to the database.
  if (*r.setup) exec(r.setup);
  // Taken after the setup, so the setup's own changes appear in both snapshots and only the split
  // could make them differ.
  const std::string before = library();
  auto halves = split_meeting_at_segment(pool(), r.meeting, r.segment);
  ASSERT_FALSE(halves);
  EXPECT_EQ(halves.error().message, r.error);
  EXPECT_EQ(library(), before);
}

// The Recording case names a segment that does not exist, which shows that the state is checked
// before the line. LaterRowAtZero was added after the other lines but starts at 0.0, and
// NegativeStart lies before zero: what counts is the start time, not the order of insertion.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRefusals,
    ::testing::Values(
        Refusal{"MissingMeeting", "", "zz", "s2", "Meeting zz not found: Query returned no rows"},
        Refusal{"Recording", "UPDATE meeting SET state = 'recording' WHERE id = 'm'", "m", "nope",
                "Can only split ended meetings"},
        Refusal{"Scheduled", "UPDATE meeting SET state = 'scheduled' WHERE id = 'm'", "m", "s2",
                "Can only split ended meetings"},
        Refusal{"SegmentOfAnotherMeeting", "", "m", "x1",
                "Segment x1 not found in meeting m: Query returned no rows"},
        Refusal{"SegmentAtZero", "", "m", "s0",
                "Cannot split at the very first segment \u2014 there would be nothing before it"},
        Refusal{"LaterRowAtZero",
                "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
                "VALUES ('z', 'm', 'system', 'late row', 0.0, 1, 9)",
                "m", "z",
                "Cannot split at the very first segment \u2014 there would be nothing before it"},
        Refusal{"NegativeStart",
                "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
                "VALUES ('neg', 'm', 'system', 'early', -1.5, 1, 9)",
                "m", "neg",
                "Cannot split at the very first segment \u2014 there would be nothing before it"}),
    [](const auto& info) { return info.param.name; });

// The error is the beginning of the expected text, since SQLite's own message follows it.
struct Breakdown {
  const char* name;
  const char* trigger; // makes one step of the split fail with "boom"
  const char* error;   // the start of the split's text
};

class SplitFailures : public MeetingSplit, public ::testing::WithParamInterface<Breakdown> {};

TEST_P(SplitFailures, RollEverythingBack) {
  const Breakdown& b = GetParam();
  // Gives the steps under test a row to work on, because a trigger on a table fires once for each
  // row touched and would stay silent otherwise. The chapters at 0 and 300 fall on either side of
  // the cut, so the original's row has to be rewritten and a new one inserted.
  exec("INSERT INTO note (id, meetingId, segmentId, text, startTime, createdAt, updatedAt) VALUES "
       "('n1', 'm', 's3', 'late note', 300, 1, 1);"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m', 'sp1', 1);"
       "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
       "('ch', 'm', 'chapters', '[{\"timestamp\":\"00:00:00\",\"title\":\"Intro\"},"
       "{\"timestamp\":\"00:05:00\",\"title\":\"Hiring\"}]', 1), ('sm', 'm', 'notes', 'x', 1);");
  // Installed after the rows above, as a trigger on insert would already have stopped that setup.
  exec(b.trigger);
  const std::string before = library();
  auto halves = split();
  ASSERT_FALSE(halves);
  // Compares the beginning only: the NewChapters text goes on with the new meeting's id, which
  // differs on each run.
  EXPECT_EQ(halves.error().message.substr(0, std::string_view(b.error).size()), b.error)
      << halves.error().message;
  // Shows that the trigger caused the failure and not some other fault in the same step.
  EXPECT_NE(halves.error().message.find("boom"), std::string::npos) << halves.error().message;
  EXPECT_EQ(library(), before);
}

// Builds one SQL literal by joining adjacent strings, so both arguments must be string literals.
// RAISE(ABORT) undoes the statement that failed but leaves the transaction open, so the earlier
// steps are undone by the split's own rollback.
#define BOOM(table, when)                                                                          \
  "CREATE TRIGGER boom " when " ON " table " BEGIN SELECT RAISE(ABORT, 'boom'); END"

// Segments and WordTimings break different updates of the same table, told apart by the column in
// the trigger, and both must come out under the same step name. In OldSummaries the chapters row
// is not deleted, because a chapter stays with the original, so the trigger is set off by the
// removal of the other summary. PostWork fails near the end, when nearly all the other changes are
// already made and have to be undone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFailures,
    ::testing::Values(Breakdown{"NewMeeting", BOOM("meeting", "BEFORE INSERT"),
                                "Failed to create split meeting: "},
                      Breakdown{"OriginalEnd", BOOM("meeting", "BEFORE UPDATE OF endedAt"),
                                "Failed to update original meeting endedAt: "},
                      Breakdown{"Segments", BOOM("segment", "BEFORE UPDATE OF meetingId"),
                                "Failed to reparent segments: "},
                      Breakdown{"WordTimings", BOOM("segment", "BEFORE UPDATE OF wordTimings"),
                                "Failed to reparent segments: "},
                      Breakdown{"AnchoredNotes", BOOM("note", "BEFORE UPDATE"),
                                "Failed to reparent segment-anchored notes: "},
                      Breakdown{"OriginalChapters", BOOM("summary", "BEFORE UPDATE"),
                                "Failed to update chapters for m: "},
                      Breakdown{"NewChapters", BOOM("summary", "BEFORE INSERT"),
                                "Failed to insert chapters for "},
                      Breakdown{"OldSummaries", BOOM("summary", "BEFORE DELETE"),
                                "Failed to delete original summaries: "},
                      Breakdown{"Participants", BOOM("meeting_participant", "BEFORE INSERT"),
                                "Failed to copy meeting participants: "},
                      Breakdown{"PostWork", BOOM("meeting_post_waiting", "BEFORE INSERT"),
                                "Failed to queue post-meeting work for m: "}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace vorma::app::meetings
