/*
 * Checks the segment summaries against a real library database, filling it with hand-written rows
 * and comparing results with sums worked out by hand. The SegmentStats fixture seeds two meetings
 * and a speaker, and its add helper inserts one line at a time. MergedSpeech reuses that fixture
 * to run a table of span lists through merged_speech_seconds. The remaining tests cover lines of
 * another meeting or source, empty results, unreadable values and the wording of failures.
 */
#include "app/transcript/segment_stats.h"

#include <algorithm>
#include <limits>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

// Queries are made about meeting 'm'; meeting 'other' exists so that tests can add lines that must
// stay out of the answers.
class SegmentStats : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m', 0, 'ended');"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('other', 0, 'ended');"
         "INSERT INTO speaker (id, label, color) VALUES ('ana', 'Ana', 2)");
  }

  // speaker is pasted into the SQL without quotes, so the default becomes a real NULL and an id
  // must bring its own quotes, as in "'ana'". The other text arguments are quoted here.
  void add(std::string_view source, double start, double end, std::string_view speaker = "NULL",
           double created = 100, std::string_view meeting = "m") {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('s{}', '{}', {}, '{}', '', {}, {}, {})",
                     ++next_, meeting, speaker, source, start, end, created));
  }

  // Incremented before use, so ids run s1, s2 and so on; GoogleTest builds a new fixture object
  // per test, which starts the numbering again.
  int next_ = 0;
};

TEST_F(SegmentStats, TalkTotalsGroupBySpeakerAndSource) {
  add("microphone", 0, 2, "'ana'");
  add("microphone", 5, 4, "'ana'"); // backwards: 0 seconds, still a line
  add("system", 0, 3, "'ana'");
  add("system", 1, 2);
  add("microphone", 1, 1.5);
  add("system", 0, 10, "NULL", 100, "other");
  auto totals = talk_totals(pool(), "m");
  ASSERT_TRUE(totals) << totals.error().message;
  // Five lines belong to 'm': the backwards one counts although it adds no seconds, and the one in
  // 'other' does not.
  EXPECT_EQ(totals->segment_count, 5);
  auto sorted = totals->totals;
  // The query promises no order, so the totals are sorted before comparison. An empty optional
  // sorts before a filled one, which puts the groups without a speaker first.
  std::sort(sorted.begin(), sorted.end(), [](const TalkTotal& a, const TalkTotal& b) {
    return std::tie(a.speaker_id, a.source) < std::tie(b.speaker_id, b.source);
  });
  EXPECT_EQ(sorted, (std::vector<TalkTotal>{{std::nullopt, "microphone", 0.5},
                                            {std::nullopt, "system", 1},
                                            {"ana", "microphone", 2},
                                            {"ana", "system", 3}}));
  OrderedJson json;
  to_json(json, sorted.front());
  EXPECT_EQ(json.dump(), R"({"speakerId":null,"source":"microphone","seconds":0.5})");
}

TEST_F(SegmentStats, TalkTotalsOfEmptyMeeting) {
  auto totals = talk_totals(pool(), "m");
  ASSERT_TRUE(totals);
  EXPECT_TRUE(totals->totals.empty());
  EXPECT_EQ(totals->segment_count, 0);
}

TEST_F(SegmentStats, CountChannelSegmentsCountsOnlyThatSource) {
  add("system", 0, 1);
  add("system", 1, 2);
  add("microphone", 0, 1);
  add("system", 0, 1, "NULL", 100, "other");
  EXPECT_EQ(count_channel_segments(pool(), "m", "system"), 2);
  EXPECT_EQ(count_channel_segments(pool(), "m", "microphone"), 1);
  // A meeting that does not exist counts as 0 and is not an error.
  EXPECT_EQ(count_channel_segments(pool(), "nobody", "system"), 0);
}

// name becomes part of the generated test name, so it must be unique within the table and made of
// characters GoogleTest accepts there.
struct SpanCase {
  const char* name;
  std::vector<std::pair<double, double>> spans;
  double seconds;
};

// WithParamInterface adds the parameter to a fixture that is already a test class; TestWithParam
// would bring in a second Test base.
class MergedSpeech : public SegmentStats, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(MergedSpeech, CountsOverlapsOnce) {
  for (const auto& [start, end] : GetParam().spans)
    add("microphone", start, end);
  add("system", 0, 100); // another source never counts
  auto seconds = merged_speech_seconds(pool(), "m", "microphone");
  ASSERT_TRUE(seconds) << seconds.error().message;
  EXPECT_DOUBLE_EQ(*seconds, GetParam().seconds);
}

// In the first case 0 to 2 and 1 to 3 merge into 0 to 3, and 3 to 4 joins by touching, giving 4.
// In Backwards, 3 to 1 is dropped and only 4 to 5 counts, giving 1.
INSTANTIATE_TEST_SUITE_P(Spans, MergedSpeech,
                         ::testing::Values(SpanCase{"OverlapAndTouch", {{0, 2}, {1, 3}, {3, 4}}, 4},
                                           SpanCase{"Gap", {{0, 2}, {5, 6}}, 3},
                                           SpanCase{"ZeroLength", {{1, 1}}, 0},
                                           SpanCase{"Backwards", {{3, 1}, {4, 5}}, 1},
                                           SpanCase{"Contained", {{0, 10}, {2, 3}, {11, 12}}, 11},
                                           SpanCase{"None", {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentStats, MergedSpeechSkipsNonFiniteSpans) {
  add("microphone", 0, 1);
  // SQLite reads 9e999 as infinity because it overflows a double. The add helper would print an
  // infinite value as inf, which is not an SQL number.
  exec("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
       "VALUES ('inf', 'm', 'microphone', '', 2, 9e999, 1)");
  auto seconds = merged_speech_seconds(pool(), "m", "microphone");
  ASSERT_TRUE(seconds);
  EXPECT_DOUBLE_EQ(*seconds, 1);
}

TEST_F(SegmentStats, MergedSpeechFailsOnUnreadableRow) {
  add("microphone", 0, 1);
  // Text that does not look like a number stays text even in a numeric column, so reading it as a
  // double fails. The whole call must then fail instead of returning a smaller total.
  exec("UPDATE segment SET endTime = 'later'");
  auto seconds = merged_speech_seconds(pool(), "m", "microphone");
  ASSERT_FALSE(seconds);
  EXPECT_TRUE(seconds.error().message.starts_with("Malformed segment interval row: "))
      << seconds.error().message;
}

TEST_F(SegmentStats, HasNewSegmentsIsStrictlyLater) {
  add("microphone", 0, 1, "NULL", 100);
  add("system", 0, 1, "NULL", 200);
  // The newest line was created at 200, so asking from 200 finds nothing while 199.5 finds it.
  // From 150 only the system line qualifies, as the microphone line dates from 100.
  EXPECT_EQ(has_new_segments(pool(), "m", std::nullopt, 200), false);
  EXPECT_EQ(has_new_segments(pool(), "m", std::nullopt, 199.5), true);
  EXPECT_EQ(has_new_segments(pool(), "m", "microphone", 150), false);
  EXPECT_EQ(has_new_segments(pool(), "m", "system", 150), true);
  EXPECT_EQ(has_new_segments(pool(), "nobody", std::nullopt, 0), false);
}

TEST_F(SegmentStats, FailuresCarryTheirTexts) {
  exec("DROP TABLE segment");
  auto totals = talk_totals(pool(), "m");
  ASSERT_FALSE(totals);
  // A reader prepared against the old schema finds out only when it steps.
  EXPECT_TRUE(totals.error().message == "Failed to prepare talk_totals: no such table: segment" ||
              totals.error().message == "Malformed talk total: no such table: segment")
      << totals.error().message;
  // Counting and the check for new lines use one text for every stage, while merged speech has a
  // separate one for a failed prepare.
  auto count = count_channel_segments(pool(), "m", "system");
  ASSERT_FALSE(count);
  EXPECT_TRUE(count.error().message.starts_with("Failed to count system segments for m: "));
  auto speech = merged_speech_seconds(pool(), "m", "microphone");
  ASSERT_FALSE(speech);
  EXPECT_TRUE(speech.error().message.starts_with("Failed to prepare merged speech query: "));
  auto fresh = has_new_segments(pool(), "m", std::nullopt, 0);
  ASSERT_FALSE(fresh);
  EXPECT_TRUE(fresh.error().message.starts_with("Failed to check for new segments: "));
}

} // namespace
} // namespace vorma::app::transcript
