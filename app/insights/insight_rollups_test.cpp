#include "app/insights/insight_rollups.h"

#include <cmath>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::insights {
namespace {

RollupSegment seg(std::optional<std::string> speaker, double start, double end, std::string text,
                  std::optional<std::string> timings = std::nullopt) {
  return {std::move(speaker), start, end, std::move(text), std::move(timings)};
}

const RollupMeeting kMeeting{1000, 2000, "recording", "Zoom", "meeting"};

const SpeakerRollup& speaker(const MeetingRollup& r, std::string_view id) {
  for (const auto& s : r.speakers)
    if (s.speaker_id == id) return s;
  static const SpeakerRollup none{.speaker_id = "<none>"};
  return none;
}

TEST(ComputeInsights, NoSegmentsGivesNothing) {
  EXPECT_FALSE(compute_insights(kMeeting, {}).has_value());
}

TEST(ComputeInsights, UnassignedOnlyMeetingHasNoSpeakers) {
  auto r = compute_insights(
      kMeeting, {seg(std::nullopt, 0, 2, "one two"), seg(std::nullopt, 3, 4.5, "three")});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->speakers.empty());
  EXPECT_EQ(r->word_count, 3);
  EXPECT_DOUBLE_EQ(r->speech_seconds, 3.5);
  EXPECT_DOUBLE_EQ(r->unassigned_seconds, 3.5);
  EXPECT_EQ(r->source, "recording");
  EXPECT_EQ(r->detected_app, "Zoom");
  EXPECT_DOUBLE_EQ(r->ended_at, 2000);
}

TEST(ComputeInsights, TurnsAreRunsOfOneSpeakerWhateverTheGap) {
  auto r = compute_insights(kMeeting, {seg("s1", 0, 1, "a"), seg("s1", 3600, 3601, "b c"),
                                       seg("s2", 3602, 3604, "d"), seg("s1", 3605, 3606, "e")});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->speakers.size(), 2u);
  EXPECT_EQ(r->speakers[0].speaker_id, "s1"); // byte order
  EXPECT_EQ(speaker(*r, "s1").turn_count, 2);
  EXPECT_EQ(speaker(*r, "s1").word_count, 4);
  EXPECT_DOUBLE_EQ(speaker(*r, "s1").longest_turn_seconds, 2); // speech time, not wall span
  EXPECT_EQ(speaker(*r, "s2").turn_count, 1);
  EXPECT_DOUBLE_EQ(r->unassigned_seconds, 0);
}

TEST(ComputeInsights, SpeakersComeInByteOrder) {
  auto r =
      compute_insights(kMeeting, {seg("b", 0, 1, "x"), seg("B", 1, 2, "x"), seg("a", 2, 3, "x")});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->speakers.size(), 3u);
  EXPECT_EQ(r->speakers[0].speaker_id, "B");
  EXPECT_EQ(r->speakers[1].speaker_id, "a");
  EXPECT_EQ(r->speakers[2].speaker_id, "b");
}

struct QuestionCase {
  const char* name;
  std::string last_text;
  bool question;
};

class QuestionMark : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionMark, DecidedOnTheTurnsLastSegment) {
  auto r = compute_insights(kMeeting,
                            {seg("s1", 0, 1, "first?"), seg("s1", 1, 2, GetParam().last_text)});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->question_count, GetParam().question ? 1 : 0);
  EXPECT_EQ(speaker(*r, "s1").question_count, GetParam().question ? 1 : 0);
  EXPECT_EQ(speaker(*r, "s1").answer_count, 0); // a last question is answered by nobody
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuestionMark,
    ::testing::Values(QuestionCase{"TrailingSpaces", "Really?  ", true},
                      QuestionCase{"TrailingUnicodeSpace", "Really?\u3000\u00a0\n", true},
                      QuestionCase{"FullWidthMark", "Really\uff1f", false},
                      QuestionCase{"QuestionInside", "Really? Yes.", false},
                      QuestionCase{"Empty", "", false}, QuestionCase{"OnlySpace", "   ", false}),
    [](const auto& info) { return info.param.name; });

TEST(ComputeInsights, AnswersFollowTheDirectlyPrecedingTurn) {
  // An unassigned turn without a question breaks the chain.
  auto broken = compute_insights(
      kMeeting, {seg("s1", 0, 1, "ok?"), seg(std::nullopt, 1, 2, "hm"), seg("s2", 2, 3, "yes")});
  ASSERT_TRUE(broken);
  EXPECT_EQ(speaker(*broken, "s2").answer_count, 0);
  // An unassigned question is answered.
  auto asked = compute_insights(
      kMeeting, {seg("s1", 0, 1, "ok?"), seg(std::nullopt, 1, 2, "so?"), seg("s2", 2, 3, "yes")});
  ASSERT_TRUE(asked);
  EXPECT_EQ(speaker(*asked, "s2").answer_count, 1);
  EXPECT_EQ(asked->question_count, 2);
  EXPECT_EQ(speaker(*asked, "s1").question_count, 1);
}

TEST(ComputeInsights, TimedTurnsNeedTimingsOnEverySegment) {
  const std::string obj =
      R"([{"word":"a","startTime":1,"endTime":1.5},{"startTime":2,"endTime":3}])";
  const std::string pairs = "[[4, 4.5], [5, 6]]";
  auto timed =
      compute_insights(kMeeting, {seg("s1", 0, 3, "a b", obj), seg("s1", 4, 6, "c d", pairs)});
  ASSERT_TRUE(timed);
  EXPECT_EQ(speaker(*timed, "s1").timed_words, 4);
  EXPECT_DOUBLE_EQ(speaker(*timed, "s1").timed_seconds, 4); // spans 2 + 2

  for (std::optional<std::string> bad :
       {std::optional<std::string>(), std::optional<std::string>("[]"),
        std::optional<std::string>("[[1,2,3]]"), std::optional<std::string>("not json"),
        std::optional<std::string>(R"([{"startTime":1}])")}) {
    auto r = compute_insights(kMeeting, {seg("s1", 0, 3, "a b", obj), seg("s1", 3, 4, "c", bad),
                                         seg("s1", 4, 6, "d", pairs)});
    ASSERT_TRUE(r);
    EXPECT_EQ(speaker(*r, "s1").timed_words, 0) << bad.value_or("NULL");
    EXPECT_EQ(speaker(*r, "s1").word_count, 4);
    EXPECT_DOUBLE_EQ(speaker(*r, "s1").speech_seconds, 6);
  }
  // Each segment spans from its earliest start to its latest end.
  auto zero =
      compute_insights(kMeeting, {seg("s1", 0, 1, "a", "[[2,2]]"),
                                  seg("s1", 1, 2, "b", R"([{"startTime":3,"endTime":3}])")});
  ASSERT_TRUE(zero);
  EXPECT_EQ(speaker(*zero, "s1").timed_words, 0); // spans of 0: not timed
}

TEST(ComputeInsights, BackwardsSegmentAddsWordsButNoTime) {
  auto r = compute_insights(kMeeting, {seg("s1", 5, 3, "one two three")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->word_count, 3);
  EXPECT_DOUBLE_EQ(r->speech_seconds, 0);
}

TEST(ComputeInsights, WordsSplitAtUnicodeWhiteSpace) {
  auto r = compute_insights(kMeeting, {seg("s1", 0, 1, "  caf\u00e9\u2003na\u00efve\tx\u3000 ")});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->word_count, 3);
}

TEST(ComputeInsights, MissingEndUsesTheLatestSegmentEnd) {
  RollupMeeting open = kMeeting;
  open.ended_at.reset();
  auto r = compute_insights(open, {seg("s1", 0, 40, "a"), seg("s2", 10, 30, "b")});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->ended_at, 1040);
}

class InsightRows : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO speaker (id) VALUES ('s1'), ('s2');"
         "INSERT INTO meeting (id, startedAt, endedAt, state, source, detectedApp, meetingUrl) "
         "VALUES ('m1', 1000, 1100, 'ended', 'recording', 'Slack', 'https://zoom.us/j/1');"
         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
         "createdAt, redacted) VALUES "
         "('g1', 'm1', 's1', 'microphone', 'hello there', 0, 2, 1, 0),"
         "('g2', 'm1', 's2', 'system', 'secret', 2, 3, 1, 1),"
         "('g3', 'm1', 's1', 'microphone', 'again?', 3, 5, 1, 0),"
         "('g4', 'm1', NULL, 'system', 'yes', 5, 6, 1, 0);");
  }

  Result<std::optional<RollupInputs>> read(const ConferencingLabel& label = {}) {
    auto writer = pool().lock_writer();
    return meeting_insight_rollup(writer->connection(), "m1", label);
  }
};

TEST_F(InsightRows, ReadLeavesOutRedactedSegmentsAndNamesTheLink) {
  auto inputs = read([](std::string_view url) -> std::optional<std::string> {
    return url.find("zoom.us") != std::string_view::npos ? std::optional<std::string>("Zoom")
                                                         : std::nullopt;
  });
  ASSERT_TRUE(inputs && *inputs) << (inputs ? "" : inputs.error().message);
  EXPECT_EQ((*inputs)->meeting.detected_app, "Zoom");
  ASSERT_EQ((*inputs)->segments.size(), 3u);
  EXPECT_EQ((*inputs)->segments[1].text, "again?");
  // The redacted segment does not split s1's turn.
  auto rollup = compute_insights((*inputs)->meeting, (*inputs)->segments);
  ASSERT_TRUE(rollup);
  EXPECT_EQ(speaker(*rollup, "s1").turn_count, 1);

  // Without a labeller the conferencing services' labels name the link; a
  // link of no known service keeps the stored application.
  auto by_default = read();
  ASSERT_TRUE(by_default && *by_default);
  EXPECT_EQ((*by_default)->meeting.detected_app, "Zoom");
  exec("UPDATE meeting SET meetingUrl = 'https://example.com/call'");
  auto unknown = read();
  ASSERT_TRUE(unknown && *unknown);
  EXPECT_EQ((*unknown)->meeting.detected_app, "Slack");
}

TEST_F(InsightRows, ReadOfAMissingMeetingGivesNothing) {
  auto writer = pool().lock_writer();
  auto inputs = meeting_insight_rollup(writer->connection(), "nope");
  ASSERT_TRUE(inputs);
  EXPECT_FALSE(inputs->has_value());
}

TEST_F(InsightRows, WriteReplacesAndDeleteCountsBothTables) {
  auto writer = pool().lock_writer();
  database::Connection& conn = writer->connection();
  auto inputs = meeting_insight_rollup(conn, "m1");
  auto rollup = compute_insights((*inputs)->meeting, (*inputs)->segments);
  ASSERT_TRUE(write_insight_rollup(conn, "m1", *rollup, false));
  ASSERT_TRUE(write_insight_rollup(conn, "m1", *rollup, true));
  EXPECT_EQ(database::testing::rows_text(
                conn, "SELECT meetingId, startedAt, endedAt, source, detectedApp, "
                      "speakerCount, wordCount, speechSeconds, unassignedSeconds, "
                      "questionCount, frozen FROM insight_meeting"),
            "m1|1000.0|1100.0|recording|Zoom|1|4|5.0|1.0|1|1");
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT * FROM insight_meeting_speaker"),
            "m1|s1|3|4.0|1|4.0|1|0|0|0.0");
  auto removed = delete_insight_rollup(conn, "m1");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, 2);
  auto again = delete_insight_rollup(conn, "m1");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
}

TEST_F(InsightRows, WriteFailuresNameTheTable) {
  exec("CREATE TEMP TRIGGER no_speakers BEFORE INSERT ON insight_meeting_speaker "
       "BEGIN SELECT RAISE(ABORT, 'no room'); END;");
  auto writer = pool().lock_writer();
  MeetingRollup rollup;
  rollup.source = "recording";
  rollup.speakers.push_back(SpeakerRollup{.speaker_id = "s1"});
  auto written = write_insight_rollup(writer->connection(), "m1", rollup, false);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Failed to write speaker rollup for m1: no room");
}

} // namespace
} // namespace vorma::app::insights
