/*
 * Checks the period totals and the deltas on small hand-made rows whose results can be worked out
 * on paper. Most tests build meetings or buckets with the row helpers, pass them through totals_of
 * and compare single fields; the last one fills two totals directly and compares them with
 * compute_deltas. Optional figures are tested for being empty as well as for their value.
 */
#include "app/insights/snapshot/totals.h"

#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

// refs() gives pointers into the two vectors, which stay alive until the call ends; the returned
// totals hold only figures.
InsightTotals totals_of(const std::vector<InsightMeetingRow>& meetings,
                        const std::vector<DictationBucketRow>& buckets = {}) {
  return compute_totals({refs(meetings), refs(buckets)});
}

TEST(InsightTotals, EmptyPeriodHasZeroSumsAndNullRatios) {
  const InsightTotals t = totals_of({});
  EXPECT_EQ(t.meeting_count, 0);
  EXPECT_EQ(t.meeting_seconds, 0);
  EXPECT_EQ(t.people_met, 0);
  EXPECT_EQ(t.dictation_days, 0);
  EXPECT_FALSE(t.median_meeting_seconds);
  EXPECT_FALSE(t.median_meeting_size);
  EXPECT_FALSE(t.your_share);
  EXPECT_FALSE(t.dictation_words_per_minute);
  EXPECT_FALSE(t.words_per_dictation);
  EXPECT_FALSE(t.matched_share);
}

TEST(InsightTotals, MediansOfLengthsAndOfMatchedSizes) {
  const InsightTotals lengths = totals_of(
      {meeting("a", 0, 600), meeting("b", 0, 1200), meeting("c", 0, 3000), meeting("d", 0, 4200)});
  // With four lengths the median is the mean of the middle two, (1200 + 3000) / 2.
  EXPECT_EQ(lengths.median_meeting_seconds, 2100);
  EXPECT_EQ(lengths.meeting_seconds, 9000);

  // A meeting nobody was matched in says nothing about meeting size.
  const InsightTotals sizes = totals_of(
      {meeting("a", 0, 60, {}, 0), meeting("b", 0, 60, {}, 2), meeting("c", 0, 60, {}, 5)});
  // Only the sizes 2 and 5 count, which gives 3.5; with the 0 included the median would be 2.
  EXPECT_EQ(sizes.median_meeting_size, 3.5);
  EXPECT_FALSE(totals_of({meeting("a", 0, 60, {}, 0)}).median_meeting_size);
}

// Speech adds up to 45, 20 and 40 seconds, 105 in all, of which the user has 30 + 30. The 5
// seconds of `gone` are in that sum although `gone` is not among the people met.
TEST(InsightTotals, UserFiguresAndDistinctKnownPeople) {
  InsightSpeakerRow gone = person("gone", 5);
  gone.known = false;
  InsightSpeakerRow me = you(30, 80);
  me.question_count = 2;
  me.answer_count = 1;
  std::vector<InsightMeetingRow> meetings = {
      meeting("a", 0, 60, {me, person("ann", 10), gone}),
      meeting("b", 100, 160, {person("ann", 10), person("bob", 10)}), // the user was silent
      meeting("c", 200, 260, {me, person("ann", 10)}),
  };
  // Set on the finished row because the meeting() helper has no parameter for it.
  meetings[0].unassigned_seconds = 5;
  const InsightTotals t = totals_of(meetings);
  EXPECT_EQ(t.people_met, 2); // ann once across three meetings, bob; never a deleted speaker
  EXPECT_EQ(t.your_speech_seconds, 60);
  EXPECT_EQ(t.your_words, 160);
  EXPECT_EQ(t.questions_asked, 4);
  EXPECT_EQ(t.questions_answered, 2);
  EXPECT_EQ(t.speech_seconds, 105);
  EXPECT_DOUBLE_EQ(*t.your_share, 60.0 / 105);
  EXPECT_DOUBLE_EQ(*t.matched_share, 1 - 5.0 / 105);
}

TEST(InsightTotals, NoSpeechLeavesSharesNullNotOne) {
  // The meeting lasts 600 seconds but has no speakers, so its speech is 0 and both shares lack a
  // divisor.
  const InsightTotals t = totals_of({meeting("a", 0, 600)});
  EXPECT_FALSE(t.your_share);
  EXPECT_FALSE(t.matched_share);
}

TEST(InsightTotals, DictationDaysFollowTheLocalCalendar) {
  struct Case {
    const char* zone;
    std::vector<int> hour_minutes; // local times on 2025-03-04 (and 24:xx the day after)
    std::int64_t days;
  };
  // The first two cases lie 15 minutes apart across local midnight, 23:50 and 00:05. In UTC each
  // pair falls on a single date, so counting by UTC days would give 1 and fail. The last case has
  // two times on one local day.
  const Case cases[] = {
      {"America/New_York", {23 * 60 + 50, 24 * 60 + 5}, 2},
      {"Europe/Berlin", {23 * 60 + 50, 24 * 60 + 5}, 2},
      {"America/New_York", {9 * 60, 17 * 60}, 1},
  };
  for (const Case& c : cases) {
    // The zone has to be pinned before local() builds the instants, and stay pinned while the
    // totals turn them back into dates.
    PinnedZone zone(c.zone);
    std::vector<DictationBucketRow> buckets;
    for (int hm : c.hour_minutes)
      buckets.push_back(bucket(local(2025, 3, 4) + hm * 60.0, 10));
    EXPECT_EQ(totals_of({}, buckets).dictation_days, c.days) << c.zone;
  }
}

TEST(InsightTotals, DictationRatios) {
  // The buckets add up to 1200 words, 4 dictations and 10 minutes, hence 120 and 300. Averaging
  // the two buckets' own rates would give about 127 words per minute.
  const InsightTotals t = totals_of({}, {bucket(0, 700, 3, 250000), bucket(900, 500, 1, 350000)});
  EXPECT_EQ(t.dictation_words, 1200);
  EXPECT_EQ(t.dictation_count, 4);
  EXPECT_EQ(t.dictation_ms, 600000);
  EXPECT_DOUBLE_EQ(*t.dictation_words_per_minute, 120);
  EXPECT_DOUBLE_EQ(*t.words_per_dictation, 300);
  // There are words here but no time and no count, so the rates must be empty and not infinite.
  EXPECT_FALSE(totals_of({}, {bucket(0, 10, 0, 0)}).dictation_words_per_minute);
  EXPECT_FALSE(totals_of({}, {bucket(0, 10, 0, 0)}).words_per_dictation);
}

// Each field covers another case: growth, decline, a share, a fall to nothing and a start from
// nothing.
TEST(InsightDeltas, RelativeChangesAndSharePoints) {
  InsightTotals previous;
  previous.meeting_count = 4;
  previous.meeting_seconds = 1000;
  previous.your_share = 0.30;
  previous.dictation_words = 200;
  previous.dictation_count = 0;
  previous.dictation_ms = 0;
  InsightTotals current;
  current.meeting_count = 6;
  current.meeting_seconds = 500;
  current.your_share = 0.42;
  current.dictation_words = 0;
  current.dictation_count = 3;
  current.dictation_ms = 100;

  const InsightDeltas d = compute_deltas(current, previous);
  EXPECT_DOUBLE_EQ(*d.meeting_count, 0.5);
  EXPECT_DOUBLE_EQ(*d.meeting_seconds, -0.5);
  // 0.42 - 0.30 is not exact in binary, so the points are compared with a small tolerance.
  EXPECT_NEAR(*d.your_share_points, 12, 1e-9);
  EXPECT_DOUBLE_EQ(*d.dictation_words, -1);
  EXPECT_FALSE(d.dictation_count); // nothing before: no ratio, whatever came now
  EXPECT_FALSE(d.dictation_ms);

  // Changes one input on each side: a previous count of 0, and a share missing from the current
  // period only, which is enough to leave the points empty.
  previous.meeting_count = 0;
  current.your_share.reset();
  const InsightDeltas none = compute_deltas(current, previous);
  EXPECT_FALSE(none.meeting_count);
  EXPECT_FALSE(none.your_share_points);
}

} // namespace
} // namespace vorma::app::insights
