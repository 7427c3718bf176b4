/*
 * Checks the merging and deleting of transcript lines and the helpers beside them. The text,
 * timing and pattern helpers are tested alone with small tables. The database tests start from
 * four lines: two that can be merged, one of another source and one of another meeting. They call
 * the code under test and then query the rows, so that both the returned value and what was stored
 * are covered, including that a refused merge leaves the lines as they were.
 */
#include "app/transcript/segment_merge.h"

#include <gtest/gtest.h>

#include "app/database/connection.h"
#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

TEST(JoinSegmentTexts, JoinsWithOneSpaceAndTrimsNothing) {
  struct Case {
    const char* absorbing;
    const char* deleted;
    const char* joined;
  };
  // The joining space is added even where the texts bring their own: "Hello " and " world" end up
  // with three spaces between them. It is left out when either side is empty, so no stray space
  // appears at an end.
  const Case cases[] = {
      {"Hello", "world", "Hello world"},     {"", "world", "world"}, {"Hello", "", "Hello"},
      {"Hello ", " world", "Hello   world"}, {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_segment_texts(c.absorbing, c.deleted), c.joined) << c.joined;
}

TEST(JoinSegmentWordTimings, ChainsBothListsOrNone) {
  const std::string a = R"([{"word":"a","startTime":5.0,"endTime":6.0}])";
  const std::string b = R"([{"word":"b","startTime":1.0,"endTime":2.0}])";
  struct Case {
    const char* name;
    std::optional<std::string> absorbing;
    std::optional<std::string> deleted;
    std::optional<std::string> joined;
  };
  // Two empty lists still give a list, "[]", while a side that is absent or unreadable gives none
  // for the whole line.
  const Case cases[] = {
      // Unshifted, in stored order, even when the later list starts earlier.
      {"both", a, b,
       R"([{"word":"a","startTime":5.0,"endTime":6.0},{"word":"b","startTime":1.0,"endTime":2.0}])"},
      {"two empty lists", "[]", "[]", "[]"},
      {"only the absorbing side", a, std::nullopt, std::nullopt},
      {"only the deleted side", std::nullopt, b, std::nullopt},
      {"unreadable", a, "not json", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_segment_word_timings(c.absorbing, c.deleted), c.joined) << c.name;
}

TEST(LikeContainsPattern, EscapesWildcardsAndTheEscape) {
  // In the raw strings each backslash is literal: the percent sign and the underscore gain one in
  // front, and the single backslash becomes two.
  EXPECT_EQ(like_contains_pattern(R"(50%_a\b)"), R"(%50\%\_a\\b%)");
  EXPECT_EQ(like_contains_pattern(""), "%%");
  EXPECT_EQ(like_contains_pattern("plain"), "%plain%");
}

TEST(NonBlankText, KeepsTextWithAnyNonSpaceCharacterUnchanged) {
  EXPECT_EQ(non_blank_text(std::string("  a  ")), std::optional<std::string>("  a  "));
  EXPECT_EQ(non_blank_text(std::string("\t \n \r\n")), std::nullopt);
  // The em space is three bytes in UTF-8, none of them an ASCII space, so a check for ASCII white
  // space alone would take this text for non-blank.
  EXPECT_EQ(non_blank_text(std::string("\xE2\x80\x83")), std::nullopt); // em space
  EXPECT_EQ(non_blank_text(std::string()), std::nullopt);
  EXPECT_EQ(non_blank_text(std::nullopt), std::nullopt);
}

class SegmentMerge : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // Lines a and b share meeting m and the microphone, so they can be merged. Line sys differs
    // from a in its source and far in its meeting, which gives one line for each half of the
    // refusal rule. Line a carries voice-match values for the merge to clear.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('o', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 4);"
         "INSERT INTO speaker (id, label, color) VALUES ('bob', 'Bob', 5);"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "embedding, createdAt, wordTimings, embeddingWindowStartSec, embeddingWindowLenSec, "
         "embeddingAmbiguous, confidence, runnerUpSpeakerId, runnerUpMargin, matchRule, "
         "assignmentKind) VALUES "
         "('a', 'm', 'ana', 'microphone', 'Hello', 1, 2, x'01', 10, "
         "'[{\"word\":\"Hello\",\"startTime\":1.0,\"endTime\":2.0}]', 1, 2, 1, 0.8, 'bob', 0.1, "
         "'flat', 'matched'),"
         "('b', 'm', 'bob', 'microphone', 'world', 2, 3, x'02', 11, "
         "'[{\"word\":\"world\",\"startTime\":2.0,\"endTime\":3.0}]', NULL, NULL, 0, NULL, NULL, "
         "NULL, NULL, NULL),"
         "('sys', 'm', NULL, 'system', 'other', 2, 3, NULL, 11, NULL, NULL, NULL, 0, NULL, NULL, "
         "NULL, NULL, NULL),"
         "('far', 'o', NULL, 'microphone', 'away', 2, 3, NULL, 11, NULL, NULL, NULL, 0, NULL, "
         "NULL, NULL, NULL, NULL)");
  }

  // A snapshot of ids, texts and times, enough to show a lost, rewritten or shortened line.
  std::string all() { return rows("SELECT id, text, startTime, endTime FROM segment ORDER BY id"); }
};

TEST_F(SegmentMerge, FoldsTheDeletedLineIntoTheAbsorbingOne) {
  auto merged = merge_segments(pool(), "a", "b");
  ASSERT_TRUE(merged) << merged.error().message;
  // The filter would also return b, so a single row in the result shows that b is gone. The match
  // values of a are cleared, but its speaker and the assignment kind "matched" stay.
  EXPECT_EQ(rows("SELECT id, speakerId, text, startTime, endTime, wordTimings, embedding, "
                 "embeddingWindowStartSec, embeddingWindowLenSec, embeddingAmbiguous, confidence, "
                 "runnerUpSpeakerId, runnerUpMargin, matchRule, assignmentKind FROM segment "
                 "WHERE meetingId = 'm' AND source = 'microphone'"),
            R"(a|ana|Hello world|1.0|3.0|[{"word":"Hello","startTime":1.0,"endTime":2.0},)"
            R"({"word":"world","startTime":2.0,"endTime":3.0}]|NULL|NULL|NULL|0|NULL|NULL|NULL|)"
            R"(NULL|matched)");
  EXPECT_EQ(merged->text, "Hello world");
  EXPECT_EQ(merged->end_time, 3.0);
  // Colour 4 is Ana's, read with the absorbing line; Bob's 5 from the deleted line must not come
  // through.
  EXPECT_EQ(merged->speaker_color, 4);
  EXPECT_FALSE(merged->embedding);
  EXPECT_FALSE(merged->confidence);
  EXPECT_FALSE(merged->runner_up);
  EXPECT_FALSE(merged->embedding_window_start_sec);
}

TEST_F(SegmentMerge, TakesTheDeletedEndEvenWhenEarlier) {
  // Line b now ends at 1.5, before the end of a at 2. The expected 1.5 shows that the end is taken
  // over and not chosen as the larger one.
  exec("UPDATE segment SET endTime = 1.5 WHERE id = 'b'");
  auto merged = merge_segments(pool(), "a", "b");
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(rows("SELECT endTime FROM segment WHERE id = 'a'"), "1.5");
}

TEST_F(SegmentMerge, RefusalsAndFailuresChangeNothing) {
  struct Case {
    const char* absorbing;
    const char* deleted;
    const char* error;
  };
  // The absorbing line is read first, so the last case gets past a before it fails on the deleted
  // id.
  const Case cases[] = {
      {"a", "a", "Cannot merge a line into itself"},
      {"a", "sys", "Only lines of the same meeting and source can be merged"},
      {"a", "far", "Only lines of the same meeting and source can be merged"},
      {"nope", "b", "Failed to fetch absorbing segment nope: Query returned no rows"},
      {"a", "nope", "Failed to fetch deleted segment nope: Query returned no rows"},
  };
  const std::string before = all();
  for (const auto& c : cases) {
    auto merged = merge_segments(pool(), c.absorbing, c.deleted);
    ASSERT_FALSE(merged) << c.error;
    EXPECT_EQ(merged.error().message, c.error);
    // The snapshot is taken once before the loop, so a change made by an earlier case would also
    // fail the later ones.
    EXPECT_EQ(all(), before) << c.error;
  }
}

TEST_F(SegmentMerge, DeleteGivesTheLinesMeetingAndKeepsTheMeeting) {
  auto gone = delete_segment(pool(), "far");
  ASSERT_TRUE(gone) << gone.error().message;
  // The outer result says that the call worked, the inner optional whether there was such a line.
  // The second delete of the same id below therefore succeeds with nothing inside.
  EXPECT_EQ(*gone, std::optional<std::string>("o"));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM segment WHERE id = 'far'"), "0");
  EXPECT_EQ(rows("SELECT id FROM meeting WHERE id = 'o'"), "o"); // its last line went

  auto unknown = delete_segment(pool(), "far");
  ASSERT_TRUE(unknown) << unknown.error().message;
  EXPECT_EQ(*unknown, std::nullopt);
}

TEST_F(SegmentMerge, MergeHeaderMapsTheSixColumns) {
  // keepAudio is 2 to show that any non-zero value reads as true, not just 1.
  exec("UPDATE meeting SET endedAt = 7.5, keepAudio = 2, humanNotes = 'n', startedAt = 3 "
       "WHERE id = 'm'");
  // The statements below belong to this connection, so the writer is held until the test ends.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto stmt = (*writer)->prepare(kMeetingMergeHeaderSql);
  ASSERT_TRUE(stmt) << stmt.error().message;

  auto header = fetch_meeting_merge_header(*stmt, "m");
  ASSERT_TRUE(header) << header.error().message;
  EXPECT_EQ(header->started_at, 3.0);
  EXPECT_EQ(header->ended_at, 7.5);
  EXPECT_EQ(header->state, "ended");
  EXPECT_TRUE(header->keep_audio);
  EXPECT_EQ(header->human_notes, std::optional<std::string>("n"));

  // The same statement runs again with a new id. Meeting o has no end and no notes, so both must
  // come back empty and not keep the values of m.
  auto other = fetch_meeting_merge_header(*stmt, "o");
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(other->ended_at, std::nullopt);
  EXPECT_EQ(other->human_notes, std::nullopt);

  auto missing = fetch_meeting_merge_header(*stmt, "nobody");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Query returned no rows");

  auto two = (*writer)->prepare("SELECT startedAt FROM meeting WHERE id = ?1 AND state = ?2");
  ASSERT_TRUE(two);
  // One id is bound to a statement with two placeholders, and that has to come back as an error.
  EXPECT_FALSE(fetch_meeting_merge_header(*two, "m"));
}

} // namespace
} // namespace vorma::app::transcript
