#include "app/insights/insight_rollups.h"

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// A meeting as "speaker:text" lines, "-" for an unassigned line; the answer
// counts per speaker as "s1=1,s2=0" in byte order.
struct AnswerCase {
  const char* name;
  std::vector<std::string> lines;
  std::string answers;
  std::int64_t questions;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, FollowTheDirectlyPrecedingTurn) {
  std::vector<RollupSegment> segments;
  double at = 0;
  for (const std::string& l : GetParam().lines) {
    const auto colon = l.find(':');
    const std::string who = l.substr(0, colon);
    segments.push_back(seg(who == "-" ? std::nullopt : std::optional<std::string>(who), at, at + 1,
                           l.substr(colon + 1)));
    at += 1;
  }
  auto r = compute_insights(kMeeting, segments);
  ASSERT_TRUE(r);
  std::string answers;
  for (const auto& s : r->speakers)
    answers += fmt::format("{}{}={}", answers.empty() ? "" : ",", s.speaker_id, s.answer_count);
  EXPECT_EQ(answers, GetParam().answers);
  EXPECT_EQ(r->question_count, GetParam().questions);
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, Answers,
    ::testing::Values(
        // An unassigned turn without a question breaks the chain.
        AnswerCase{"UnassignedStatementBetween", {"s1:ok?", "-:hm", "s2:yes"}, "s1=0,s2=0", 1},
        AnswerCase{"UnassignedQuestionBetween", {"s1:ok?", "-:so?", "s2:yes"}, "s1=0,s2=1", 2},
        AnswerCase{"QuestionsBackAndForth", {"s1:ok?", "s2:you?", "s1:me"}, "s1=1,s2=1", 2},
        // One turn: the first segment's question mark does not count.
        AnswerCase{"QuestionInsideATurn", {"s1:ok?", "s1:right", "s2:yes"}, "s1=0,s2=0", 0},
        AnswerCase{"FirstTurnIsNoAnswer", {"s1:hi", "s2:ok?"}, "s1=0,s2=0", 1},
        AnswerCase{"UnassignedAnswerCountsForNobody", {"s1:ok?", "-:yes", "s1:good"}, "s1=0", 1}),
    [](const auto& info) { return info.param.name; });

// One segment of two words from 0 to 3 s with these word timings.
struct TimingCase {
  const char* name;
  std::optional<std::string> timings;
  std::int64_t timed_words; // 0: the turn is not timed
  double timed_seconds;
};

class WordTimings : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WordTimings, TimeTheTurnOnlyWhenEveryEntryReads) {
  auto r = compute_insights(kMeeting, {seg("s1", 0, 3, "a b", GetParam().timings)});
  ASSERT_TRUE(r);
  EXPECT_EQ(speaker(*r, "s1").timed_words, GetParam().timed_words);
  EXPECT_DOUBLE_EQ(speaker(*r, "s1").timed_seconds, GetParam().timed_seconds);
  // Words and speech time count whatever the timings.
  EXPECT_EQ(speaker(*r, "s1").word_count, 2);
  EXPECT_DOUBLE_EQ(speaker(*r, "s1").speech_seconds, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WordTimings,
    ::testing::Values(
        TimingCase{"Objects",
                   R"([{"word":"a","startTime":1,"endTime":1.5},{"startTime":2,"endTime":3}])", 2,
                   2},
        TimingCase{"Pairs", "[[0.5, 1], [2, 2.5]]", 2, 2},
        TimingCase{"Mixed", R"([[0.5, 1], {"endTime":2.5,"startTime":2}])", 2, 2},
        // The span runs from the earliest start to the latest end.
        TimingCase{"Overlapping", "[[1, 4], [2, 3]]", 2, 3},
        TimingCase{"OtherKeysRepeated", R"([{"word":"a","word":"b","startTime":1,"endTime":2}])", 1,
                   1},
        TimingCase{"NestedKeysRepeated",
                   R"([{"word":{"startTime":0,"startTime":9},"startTime":1,"endTime":2}])", 1, 1},
        TimingCase{"Null", std::nullopt, 0, 0}, TimingCase{"EmptyList", "[]", 0, 0},
        TimingCase{"NotJson", "not json", 0, 0},
        TimingCase{"NotAList", R"({"startTime":1,"endTime":2})", 0, 0},
        TimingCase{"ThreeNumbers", "[[1,2,3]]", 0, 0}, TimingCase{"OneNumber", "[[1]]", 0, 0},
        TimingCase{"TextNumber", R"([["1", 2]])", 0, 0},
        TimingCase{"MissingEnd", R"([[1, 2], {"startTime":1}])", 0, 0},
        TimingCase{"NullEnd", R"([{"startTime":1,"endTime":null}])", 0, 0},
        TimingCase{"StartRepeated", R"([{"startTime":1,"startTime":1.5,"endTime":2}])", 0, 0},
        TimingCase{"EndRepeated", R"([[0, 1], {"startTime":1,"endTime":2,"endTime":3}])", 0, 0},
        TimingCase{"ZeroSpan", R"([[2, 2], {"startTime":2,"endTime":2}])", 0, 0},
        TimingCase{"Backwards", "[[3, 1]]", 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ComputeInsights, TimedTurnsNeedTimingsOnEverySegment) {
  const std::string obj =
      R"([{"word":"a","startTime":1,"endTime":1.5},{"startTime":2,"endTime":3}])";
  const std::string pairs = "[[4, 4.5], [5, 6]]";
  auto timed =
      compute_insights(kMeeting, {seg("s1", 0, 3, "a b", obj), seg("s1", 4, 6, "c d", pairs)});
  ASSERT_TRUE(timed);
  EXPECT_EQ(speaker(*timed, "s1").timed_words, 4);
  EXPECT_DOUBLE_EQ(speaker(*timed, "s1").timed_seconds, 4); // spans 2 + 2

  // One segment of three without timings leaves the whole turn untimed.
  for (std::optional<std::string> bad :
       {std::optional<std::string>(), std::optional<std::string>("[]")}) {
    auto r = compute_insights(kMeeting, {seg("s1", 0, 3, "a b", obj), seg("s1", 3, 4, "c", bad),
                                         seg("s1", 4, 6, "d", pairs)});
    ASSERT_TRUE(r);
    EXPECT_EQ(speaker(*r, "s1").timed_words, 0) << bad.value_or("NULL");
    EXPECT_EQ(speaker(*r, "s1").word_count, 4);
    EXPECT_DOUBLE_EQ(speaker(*r, "s1").speech_seconds, 6);
  }
  // A zero span in one segment still times the turn when the sum is above 0.
  auto partly = compute_insights(
      kMeeting, {seg("s1", 0, 1, "a", "[[2,2]]"), seg("s1", 1, 2, "b", "[[3,4]]")});
  ASSERT_TRUE(partly);
  EXPECT_EQ(speaker(*partly, "s1").timed_words, 2);
  EXPECT_DOUBLE_EQ(speaker(*partly, "s1").timed_seconds, 1);
  // Timed and untimed turns of one speaker: only the timed one adds.
  auto mixed = compute_insights(
      kMeeting, {seg("s1", 0, 1, "a", "[[0,1]]"), seg("s2", 1, 2, "b"), seg("s1", 2, 3, "c")});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(speaker(*mixed, "s1").timed_words, 1);
  EXPECT_EQ(speaker(*mixed, "s1").turn_count, 2);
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

// Deleting a meeting that is already gone touches no rows and leaves no
// transaction open.
TEST_F(InsightRows, FreezingAMissingMeetingLeavesOtherRowsAlone) {
  exec("INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
       "wordCount, speechSeconds, unassignedSeconds, questionCount, frozen, computedAt) "
       "VALUES ('gone', 1, 2, 'recording', 0, 0, 0, 0, 0, 1, 1)");
  auto writer = pool().lock_writer();
  freeze_insight_rollup(writer->connection(), "gone");
  EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                         "SELECT meetingId, frozen FROM insight_meeting"),
            "gone|1");
  EXPECT_FALSE(writer->connection().in_transaction());
}

} // namespace
} // namespace vorma::app::insights
