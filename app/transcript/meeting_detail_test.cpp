/*
 * Checks the gathered meeting against rows written with plain SQL, and the speaker JSON without a
 * database. The fixture seeds an ended meeting and three speakers; each database test adds the
 * lines, participants or notes it needs and then calls get_meeting_detail on the fixture's pool.
 * Tests that look at the log create their capture before that call, so that it is in place when
 * the messages are written.
 */
#include "app/transcript/meeting_detail.h"

#include <algorithm>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::transcript {
namespace {

class MeetingDetailTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
         "INSERT INTO speaker (id, label, notes, color) VALUES ('bob', 'Bob', 'desk', 5);"
         "INSERT INTO speaker (id, label, color) VALUES ('cy', 'Cy', 6)");
  }

  // The speaker goes into the SQL as given, so callers pass either a quoted id such as 'ana' or
  // NULL. The id and text are quoted here without escaping, so they must not hold a single quote.
  // A line that starts at 1 ends at 2.
  void line(const char* id, const char* speaker, const char* text, double start) {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{}', 'm', {}, 'microphone', '{}', {}, {}, 1)",
                     id, speaker, text, start, start + 1));
  }

  // Sorts the ids before joining them with commas, because the speaker query has no ORDER BY and
  // its row order is not something to assert on.
  std::string speaker_ids(const MeetingDetail& detail) {
    std::vector<std::string> ids;
    for (const auto& s : detail.speakers)
      ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (const auto& id : ids)
      out += (out.empty() ? "" : ",") + id;
    return out;
  }
};

TEST_F(MeetingDetailTest, AnEmptyMeetingHasNothingAndCountsZero) {
  vorma::testing::LogCapture logs;
  auto detail = get_meeting_detail(pool(), "m");
  // Two layers are checked: first that the reads succeeded, then that a meeting was found.
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_TRUE(*detail);
  EXPECT_EQ((*detail)->meeting.id, "m");
  EXPECT_EQ((*detail)->meeting_id, "m");
  EXPECT_TRUE((*detail)->segments.empty());
  EXPECT_TRUE((*detail)->speakers.empty());
  EXPECT_TRUE((*detail)->notes.empty());
  EXPECT_TRUE((*detail)->attendees.empty());
  EXPECT_EQ((*detail)->segment_count, 0u);
  EXPECT_EQ((*detail)->speaker_count, 0u);
  EXPECT_EQ((*detail)->word_count, 0u);
  EXPECT_TRUE(logs.contains("[TIMING] get_meeting_detail completed in "));
  EXPECT_TRUE(logs.contains(" (0 segments)"));
}

TEST_F(MeetingDetailTest, GathersLinesSpeakersNotesAndCounts) {
  line("s1", "'ana'", "one  two\tthree", 1);
  line("s2", "'ana'", "four", 2);
  line("s3", "NULL", "", 3); // its speaker row is gone
  line("s4", "NULL", " five ", 4);
  // The id gone has no speaker row, so the line is inserted with NULL and changed while foreign
  // keys are off. They are switched on again for the statements that follow.
  exec("PRAGMA foreign_keys = OFF; UPDATE segment SET speakerId = 'gone' WHERE id = 's3'; "
       "PRAGMA foreign_keys = ON");
  exec("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m', 'bob', 1);"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m', 'ana', 1);"
       "INSERT INTO note (id, meetingId, text, startTime, createdAt, updatedAt) VALUES "
       "('n1', 'm', 'look', 2, 1, 1)");

  auto detail = get_meeting_detail(pool(), "m");
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_TRUE(*detail);
  const MeetingDetail& d = **detail;
  ASSERT_EQ(d.segments.size(), 4u);
  EXPECT_EQ(d.segments.front().id, "s1");
  EXPECT_EQ(d.segment_count, 4u);
  EXPECT_EQ(d.speaker_count, 2u); // ana once, gone counts, bob only listed
  // Three words from s1, where the double space and the tab add no empty ones, one from s2, none
  // from the empty s3 and one from s4.
  EXPECT_EQ(d.word_count, 5u);
  // Bob comes in through the participant list alone; gone has no row to return, and cy is neither
  // heard nor listed.
  EXPECT_EQ(speaker_ids(d), "ana,bob");
  ASSERT_EQ(d.notes.size(), 1u);
  EXPECT_EQ(d.notes[0].id, "n1");
}

TEST_F(MeetingDetailTest, AMalformedSpeakerIsLeftOutWithAWarning) {
  // SQLite integers hold 64 bits, so the update succeeds, and the value fails only when the row is
  // mapped to a 32-bit color.
  exec("UPDATE speaker SET color = 5000000000 WHERE id = 'cy'");
  // Listed only: a line of Cy's would itself be skipped by the segment read.
  exec("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m', 'cy', 1)");
  line("s2", "'ana'", "hi", 2);
  vorma::testing::LogCapture logs;
  auto detail = get_meeting_detail(pool(), "m");
  ASSERT_TRUE(detail && *detail);
  EXPECT_EQ((*detail)->speaker_count, 1u);
  EXPECT_EQ(speaker_ids(**detail), "ana");
  EXPECT_TRUE(logs.contains("Skipping malformed speaker row: Integer 5000000000 out of 32-bit"));
}

TEST_F(MeetingDetailTest, AnUnknownMeetingIsNothingAndLogsNoTiming) {
  vorma::testing::LogCapture logs;
  auto detail = get_meeting_detail(pool(), "nobody");
  ASSERT_TRUE(detail) << detail.error().message;
  // The call succeeds with an empty optional, and its early return comes before the timing
  // message.
  EXPECT_FALSE(*detail);
  EXPECT_FALSE(logs.contains("[TIMING]"));
}

TEST(SerializeSpeakerList, WritesCompactObjectsInKeyOrder) {
  EXPECT_EQ(serialize_speaker_list({}).dump(), "[]");
  // A missing label or notes must appear as null with its key kept, so each speaker here lacks a
  // different one.
  const speaker::store::Speaker speakers[] = {{"a", "Ana", std::nullopt, 4},
                                              {"b", std::nullopt, "n", 1}};
  EXPECT_EQ(serialize_speaker_list(speakers).dump(),
            R"([{"id":"a","label":"Ana","notes":null,"color":4},)"
            R"({"id":"b","label":null,"notes":"n","color":1}])");
}

} // namespace
} // namespace vorma::app::transcript
