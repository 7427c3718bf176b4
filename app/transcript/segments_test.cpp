/*
 * Checks the segment reads against a real library database. Rows go in as SQL text, come back
 * through the pool, and are compared as Segment fields, as lists of ids or as dumped JSON.
 * SegmentReads seeds the parent rows and gives its tests a helper for inserting lines;
 * MalformedRows adds a table of broken values on top of it. A few tests skip the database, or hand
 * a made-up row straight to the mapper, to reach values the schema would refuse.
 */
#include "app/transcript/segments.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::transcript {
namespace {

class SegmentReads : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    // Foreign keys are enforced here, so a speaker has to exist before a segment can name it.
    // 'other' is there to catch reads that ignore the meeting.
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('other', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 7)");
  }

  // A line with the given start; the rest of its columns by SQL text.
  void add(std::string_view id, double start, std::string_view extra_columns = "",
           std::string_view extra_values = "", std::string_view meeting = "m") {
    // The extra texts are pasted in as they are: both must start with a comma, list the same
    // number of items, and bring their own SQL quotes. The line ends one second after its start,
    // so add("s1", 1.5) gives endTime 2.5, createdAt 100 and the text 'text s1'.
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt{}) VALUES ('{}', '{}', 'microphone', 'text {}', {}, {}, 100{})",
                     extra_columns, id, meeting, id, start, start + 1, extra_values));
  }

  static std::vector<std::string> ids(const std::vector<Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments)
      out.push_back(s.id);
    return out;
  }
};

TEST_F(SegmentReads, FullRowMapsEveryColumn) {
  exec("INSERT INTO speaker (id, label, color) VALUES ('ben', 'Ben', 3)");
  // Each optional column gets a value different from its default, so a column read from the wrong
  // position shows up below. `important` is 2 on purpose, to show that a flag need not be exactly
  // 1.
  add("s1", 1.5,
      ", speakerId, embedding, wordTimings, manualAssignment, important, redacted, "
      "assignmentKind, embeddingWindowStartSec, embeddingWindowLenSec, embeddingAmbiguous, "
      "language, confidence, runnerUpSpeakerId, runnerUpMargin",
      ", 'ana', x'0102', '[{\"word\":\"hi\",\"startTime\":1.5,\"endTime\":2}]', 1, 2, 0, "
      "'manual', 4, 6, 1, 'en', 0.83, 'ben', 0.25");
  auto segment = fetch_segment(pool(), "s1");
  // The result has two layers: the outer one says whether the read worked, the inner one whether a
  // row with that id exists. Both must hold before the double dereference.
  ASSERT_TRUE(segment) << segment.error().message;
  ASSERT_TRUE(*segment);
  const Segment& s = **segment;
  EXPECT_EQ(s.speaker_id, "ana");
  // The insert gives no colour; 7 comes from the seeded row of speaker 'ana'.
  EXPECT_EQ(s.speaker_color, 7);
  EXPECT_EQ(s.embedding, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(s.start_time, 1.5);
  EXPECT_EQ(s.end_time, 2.5);
  EXPECT_EQ(s.created_at, 100.0);
  EXPECT_TRUE(s.manual_assignment);
  EXPECT_TRUE(s.important); // any non-zero value
  EXPECT_FALSE(s.redacted);
  EXPECT_EQ(s.embedding_window_start_sec, 4);
  EXPECT_EQ(s.embedding_window_len_sec, 6);
  EXPECT_TRUE(s.embedding_ambiguous);
  EXPECT_EQ(s.language, "en");
  // SQLite stores 0.83 as a double and the field is single precision, so the expected value needs
  // the f suffix; the double 0.83 would not compare equal.
  EXPECT_EQ(s.confidence, 0.83f);
  EXPECT_EQ(s.runner_up, (RunnerUp{"ben", 0.25f}));

  // Comparing the whole dump pins the key order as well as the values. wordTimings stays one
  // string holding JSON text, not a nested array, and the embedding is not written at all.
  EXPECT_EQ(write_segment_json(s).dump(),
            R"({"id":"s1","meetingId":"m","speakerId":"ana","source":"microphone",)"
            R"("text":"text s1","startTime":1.5,"endTime":2.5,"createdAt":100.0,)"
            R"("wordTimings":"[{\"word\":\"hi\",\"startTime\":1.5,\"endTime\":2}]",)"
            R"("manualAssignment":true,"important":true,"redacted":false,)"
            R"("assignmentKind":"manual","speakerColor":7,"embeddingWindowStartSec":4,)"
            R"("embeddingWindowLenSec":6,"embeddingAmbiguous":true,"language":"en",)"
            R"("confidence":0.83,"runnerUp":{"speakerId":"ben","margin":0.25}})");
}

// Missing values are written as null instead of being left out, so readers see the same keys for
// every line. The four flags are the exception: unset, they are false.
TEST_F(SegmentReads, BareRowHasNullsInItsJson) {
  add("s1", 0);
  auto segment = fetch_segment(pool(), "s1");
  ASSERT_TRUE(segment && *segment);
  EXPECT_EQ(write_segment_json(**segment).dump(),
            R"({"id":"s1","meetingId":"m","speakerId":null,"source":"microphone",)"
            R"("text":"text s1","startTime":0.0,"endTime":1.0,"createdAt":100.0,)"
            R"("wordTimings":null,"manualAssignment":false,"important":false,)"
            R"("redacted":false,"assignmentKind":null,"speakerColor":null,)"
            R"("embeddingWindowStartSec":null,"embeddingWindowLenSec":null,)"
            R"("embeddingAmbiguous":false,"language":null,"confidence":null,"runnerUp":null})");
}

TEST_F(SegmentReads, RunnerUpNeedsBothColumns) {
  exec("INSERT INTO speaker (id, label, color) VALUES ('ben', 'Ben', 3)");
  // Each row has one half of the pair. The different start times fix which row is at index 0 and
  // which at index 1.
  add("only_id", 0, ", runnerUpSpeakerId", ", 'ben'");
  add("only_margin", 1, ", runnerUpMargin", ", 0.5");
  auto segments = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  ASSERT_TRUE(segments) << segments.error().message;
  ASSERT_EQ(segments->size(), 2u);
  EXPECT_FALSE((*segments)[0].runner_up);
  EXPECT_FALSE((*segments)[1].runner_up);
}

TEST_F(SegmentReads, JsonWritesNonFiniteNumbersAsNullAndKeepsTextUnchanged) {
  Segment s;
  s.id = "x";
  s.meeting_id = "m";
  s.text = "  \"quoted\"\n";
  // JSON has no way to write infinity or NaN, so the writer has to turn them into null, also
  // inside the nested runnerUp object.
  s.end_time = std::numeric_limits<double>::infinity();
  s.start_time = std::nan("");
  // Not valid JSON, to show that the writer passes the stored text on without parsing it.
  s.word_timings = "not json [";
  s.confidence = std::numeric_limits<float>::infinity();
  s.runner_up = RunnerUp{"b", std::nanf("")};
  s.embedding = std::vector<std::uint8_t>{9};
  const OrderedJson json = write_segment_json(s);
  EXPECT_TRUE(json["startTime"].is_null());
  EXPECT_TRUE(json["endTime"].is_null());
  EXPECT_TRUE(json["confidence"].is_null());
  EXPECT_TRUE(json["runnerUp"]["margin"].is_null());
  EXPECT_EQ(json["text"], "  \"quoted\"\n");
  EXPECT_EQ(json["wordTimings"], "not json [");
  EXPECT_FALSE(json.contains("embedding"));
  // The 20 keys are there whether or not their values are set; the embedding set above must not
  // add another.
  EXPECT_EQ(json.size(), 20u);
}

TEST_F(SegmentReads, SinglePrecisionValuesUseTheirShortestForm) {
  // Widened to double, 0.83f is about 0.82999998 and would be printed with all those digits. The
  // shortest text that still gives the same float is expected instead, and whole numbers keep
  // their ".0".
  EXPECT_EQ(single_precision_json(0.83f).dump(), "0.83");
  EXPECT_EQ(single_precision_json(0.1f).dump(), "0.1");
  EXPECT_EQ(single_precision_json(1.0f).dump(), "1.0");
  EXPECT_EQ(single_precision_json(-2.5e-7f).dump(), "-2.5e-07");
}

TEST_F(SegmentReads, ListingIsByStartTimeAndOnlyTheMeetingsLines) {
  // Inserted out of order, so a listing in insertion order would fail. 'elsewhere' has the
  // earliest start and would come first if the meeting filter were lost.
  add("late", 30);
  add("early", 1);
  add("middle", 10);
  add("elsewhere", 0, "", "", "other");
  auto segments = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  ASSERT_TRUE(segments) << segments.error().message;
  EXPECT_EQ(ids(*segments), (std::vector<std::string>{"early", "middle", "late"}));
}

TEST_F(SegmentReads, EmptyMeetingAndUnknownMeetingGiveEmptyLists) {
  for (const char* id : {"m", "nobody"}) {
    auto segments = fetch_meeting_segments(pool(), id, kSegmentColumns, false);
    ASSERT_TRUE(segments) << segments.error().message;
    EXPECT_TRUE(segments->empty()) << id;
  }
}

TEST_F(SegmentReads, FirstPageHoldsTheFortyEarliest) {
  // Inserts 41 lines, latest first. Cutting to 40 before sorting would keep starts 40 down to 1
  // and lose s00; sorting first keeps s00 to s39 and leaves out only s40.
  for (int i = 40; i >= 0; --i)
    add(fmt::format("s{:02}", i), i);
  auto page = fetch_meeting_segments(pool(), "m", kSegmentColumns, true);
  auto all = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  ASSERT_TRUE(page && all);
  ASSERT_EQ(page->size(), 40u);
  EXPECT_EQ(page->front().id, "s00");
  EXPECT_EQ(page->back().id, "s39");
  EXPECT_EQ(all->size(), 41u);
}

TEST_F(SegmentReads, NoEmbeddingListLeavesBlobsOut) {
  // The blob is stored in the row, so its absence from the second list comes from the column list
  // alone.
  add("s1", 0, ", embedding", ", x'00ff'");
  auto with = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  auto without = fetch_meeting_segments(pool(), "m", kSegmentColumnsNoEmbedding, false);
  ASSERT_TRUE(with && without);
  EXPECT_TRUE(with->front().embedding);
  EXPECT_FALSE(without->front().embedding);
}

TEST_F(SegmentReads, DanglingSpeakerKeepsItsIdWithoutColour) {
  // With enforcement on, SQLite would refuse a speakerId that has no speaker row. It is switched
  // back on before the read, which must still return the line although there is no speaker to take
  // a colour from.
  exec("PRAGMA foreign_keys = OFF");
  add("s1", 0, ", speakerId", ", 'gone'");
  exec("PRAGMA foreign_keys = ON");
  auto segments = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  ASSERT_TRUE(segments && segments->size() == 1);
  EXPECT_EQ(segments->front().speaker_id, "gone");
  EXPECT_FALSE(segments->front().speaker_color);
}

// Rows that break the mapping's contract: skipped in listings with a warning,
// an error for the single read.
struct MalformedCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* column;
  // SQL text pasted into an UPDATE; string values carry their own quotes.
  const char* value;
  // Must appear in the warning logged for the skipped row; the cases use the column's name.
  const char* error_part;
};

class MalformedRows : public SegmentReads, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedRows, AreSkippedInListingsAndFailTheSingleRead) {
  const auto& param = GetParam();
  // The bad line sits between two good ones, so finding "after" in the listing proves that reading
  // goes on past it. It is inserted valid and then changed, which leaves exactly one broken
  // column.
  add("good", 0);
  add("bad", 5);
  exec(fmt::format("UPDATE segment SET {} = {} WHERE id = 'bad'", param.column, param.value));
  add("after", 9);

  // Has to exist before the listing runs, or the warning would not be captured.
  vorma::testing::LogCapture logs;
  auto segments = fetch_meeting_segments(pool(), "m", kSegmentColumns, false);
  ASSERT_TRUE(segments) << segments.error().message;
  EXPECT_EQ(ids(*segments), (std::vector<std::string>{"good", "after"}));
  bool warned = false;
  // Target, prefix and column name must all match on the same log line; other lines may be
  // present.
  for (const auto& line : logs.lines())
    warned |= line.target == "vorma_app::database::segments" &&
              line.message.starts_with("Skipping malformed segment row: ") &&
              line.message.find(param.error_part) != std::string::npos;
  EXPECT_TRUE(warned);

  // With only one row asked for there is nothing to skip to, so the same bad row becomes an error
  // that names the segment.
  auto single = fetch_segment(pool(), "bad");
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().message.starts_with("Failed to fetch segment bad: "))
      << single.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Segments, MalformedRows,
    ::testing::Values(MalformedCase{"FlagOutside32Bits", "important", "2147483648", "important"},
                      MalformedCase{"TextStartTime", "startTime", "'soon'", "startTime"},
                      MalformedCase{"RealWindowStart", "embeddingWindowStartSec", "1.5",
                                    "embeddingWindowStartSec"},
                      MalformedCase{"TextEmbedding", "embedding", "'blob?'", "embedding"},
                      MalformedCase{"InvalidUtf8Text", "text", "CAST(x'ff' AS TEXT)", "text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentReads, NullInRequiredColumnIsAMappingError) {
  // The schema refuses such rows; the mapper still must not invent a value.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  // Literals have no column names, so the values must stand in the order in which segment_from_row
  // reads them.
  auto stmt = (*writer)->prepare(
      "SELECT 'id', 'm', NULL, 'microphone', 't', NULL, 1, NULL, 1, NULL, 0, 0, 0, NULL, NULL, "
      "NULL, NULL, 0, NULL, NULL, NULL, NULL");
  ASSERT_TRUE(stmt);
  // The row's values can be read only after a step has landed on it.
  ASSERT_TRUE(*stmt->step());
  auto segment = segment_from_row(*stmt);
  ASSERT_FALSE(segment);
  EXPECT_NE(segment.error().message.find("Null"), std::string::npos) << segment.error().message;
}

TEST_F(SegmentReads, CountsAndMeetingOfSegment) {
  add("a", 0);
  add("b", 1);
  add("c", 2, "", "", "other");
  EXPECT_EQ(count_meeting_segments(pool(), "m"), 2);
  EXPECT_EQ(count_meeting_segments(pool(), "nobody"), 0);
  EXPECT_EQ(meeting_ids_of_segment(pool(), "c"), (std::vector<std::string>{"other"}));
  EXPECT_EQ(meeting_ids_of_segment(pool(), "missing"), (std::vector<std::string>{}));
  // An unknown id is not a failure: the read succeeds and holds no segment.
  auto none = fetch_segment(pool(), "missing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(SegmentReads, ReadFailuresCarryTheirTexts) {
  // The column list goes into the query text, so an unknown column fails while the statement is
  // being prepared.
  auto listing = fetch_meeting_segments(pool(), "m", "seg.nonsense", false);
  ASSERT_FALSE(listing);
  EXPECT_TRUE(listing.error().message.starts_with("Failed to prepare segment fetch: "))
      << listing.error().message;
  // With the table gone, the remaining reads fail too, and their texts must name the meeting or
  // segment asked for.
  exec("DROP TABLE segment");
  auto count = count_meeting_segments(pool(), "m");
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().message.starts_with("Failed to count segments for m: "));
  auto single = fetch_segment(pool(), "x");
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().message.starts_with("Failed to fetch segment x: "));
}

} // namespace
} // namespace vorma::app::transcript
