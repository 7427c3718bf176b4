/*
 * Runs insights_breakdowns as a whole, with the clock pinned to a Wednesday morning in New York.
 * Each test fills inputs_, calls run for one or more ranges and checks figures that depend on
 * several builders agreeing: row selection, deltas, the series unit, the order of people and the
 * records.
 */
#include "app/insights/snapshot/breakdowns.h"

#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

class InsightBreakdowns : public ::testing::Test {
protected:
  // Declared before now_ because members are initialised in declaration order, and the local time
  // in now_ has to be read in the pinned zone.
  PinnedZone zone_{"America/New_York"};
  // Wednesday 5 March 2025, 10:07:30 local time.
  const InsightsNow now_ = now_at(local(2025, 3, 5, 10, 7, 30));

  InsightsSnapshot run(InsightsRange range) { return insights_breakdowns(inputs_, range, now_); }

  SnapshotInputs inputs_;
};

TEST_F(InsightBreakdowns, EmptyPeriodHasEveryFigureAtRest) {
  inputs_.empty = true;
  const InsightsSnapshot s = run(InsightsRange::Last30Days);
  EXPECT_EQ(s.range, InsightsRange::Last30Days);
  EXPECT_EQ(s.end, now_.seconds);
  EXPECT_EQ(s.totals.meeting_count, 0);
  ASSERT_TRUE(s.previous);
  ASSERT_TRUE(s.deltas);
  // The previous period exists but holds no meetings, so the deltas object is present while a
  // relative change from zero has no value.
  EXPECT_FALSE(s.deltas->meeting_count);
  EXPECT_EQ(s.unit, SeriesUnit::Day);
  EXPECT_EQ(s.series.size(), 30u);
  EXPECT_EQ(s.point_total, 0);
  EXPECT_TRUE(s.points.empty());
  for (double v : s.distributions.length_density)
    EXPECT_EQ(v, 0);
  EXPECT_FALSE(s.distributions.length);
  EXPECT_FALSE(s.distributions.size);
  EXPECT_EQ(s.meetings.size_bands, (std::array<std::int64_t, 6>{}));
  EXPECT_TRUE(s.meetings.apps.empty());
  EXPECT_TRUE(s.day_seconds.empty());
  EXPECT_FALSE(s.week.busiest);
  EXPECT_TRUE(s.people.empty());
  EXPECT_TRUE(s.circle.people.empty());
  EXPECT_FALSE(s.records.busiest_day);
  EXPECT_FALSE(s.records.longest_meeting);
  EXPECT_FALSE(s.records.met_most);
  EXPECT_FALSE(s.records.most_back_to_back);
  EXPECT_EQ(s.records.longest_dictation_streak_days, 0);
  EXPECT_FALSE(s.first_day);
  EXPECT_TRUE(s.empty);
  EXPECT_EQ(s.counting, 0);
}

TEST_F(InsightBreakdowns, CurrentAndPreviousPeriodsTakeTheirOwnRows) {
  const double monday = local(2025, 3, 3);
  // "before" falls inside last week's compared stretch, Monday to Wednesday 10:07:30. The 11:00
  // meeting starts after that cut and before this Monday, so neither period counts it.
  inputs_.meetings = {
      meeting("before", local(2025, 2, 24, 9), local(2025, 2, 24, 10), {you(10)}),
      meeting("after last wednesday's hour", local(2025, 2, 26, 11), local(2025, 2, 26, 12)),
      meeting("first", monday, monday + 600, {you(10)}),
      meeting("second", local(2025, 3, 5, 9), local(2025, 3, 5, 9, 30)),
  };
  // The previous period runs to last Wednesday 10:07:30; only its whole
  // slots count, so the 10:00 slot is left out.
  inputs_.buckets = {bucket(local(2025, 2, 26, 9, 45), 100, 1, 1000),
                     bucket(local(2025, 2, 26, 10, 0), 50, 1, 1000),
                     bucket(local(2025, 3, 5, 10, 0), 7, 1, 1000)};
  const InsightsSnapshot s = run(InsightsRange::ThisWeek);
  EXPECT_EQ(s.start, monday);
  EXPECT_EQ(s.totals.meeting_count, 2);
  EXPECT_EQ(s.point_total, 2);
  EXPECT_EQ(s.points.front().meeting_id, "first");
  EXPECT_EQ(s.totals.dictation_words, 7); // the running slot of now counts
  ASSERT_TRUE(s.previous);
  EXPECT_EQ(s.previous->meeting_count, 1);
  EXPECT_EQ(s.previous->dictation_words, 100);
  // Two meetings against one is (2 - 1) / 1 = 1, and 7 words against 100 is (7 - 100) / 100 =
  // -0.93.
  EXPECT_DOUBLE_EQ(*s.deltas->meeting_count, 1);
  EXPECT_DOUBLE_EQ(*s.deltas->dictation_words, -0.93);
}

TEST_F(InsightBreakdowns, AllTimeHasNoPreviousPeriodAndCountsDaySeconds) {
  inputs_.meetings = {meeting("a", local(2024, 11, 5, 9), local(2024, 11, 5, 10)),
                      meeting("b", local(2025, 3, 4, 9), local(2025, 3, 4, 9, 30)),
                      meeting("c", local(2025, 3, 4, 14), local(2025, 3, 4, 14, 30))};
  inputs_.first_meeting_start = local(2024, 11, 5, 9);
  const InsightsSnapshot s = run(InsightsRange::AllTime);
  // The range itself starts at instant 0, while the series starts only in the month of the
  // earliest meeting.
  EXPECT_EQ(s.start, 0);
  EXPECT_FALSE(s.previous);
  EXPECT_FALSE(s.deltas);
  EXPECT_EQ(s.unit, SeriesUnit::Month);
  EXPECT_EQ(s.series.size(), 5u); // November to March
  // "b" and "c" share a local date, so their 1800 + 1800 seconds form one entry; the other entry
  // is the day of "a".
  ASSERT_EQ(s.day_seconds.size(), 2u);
  EXPECT_EQ(s.day_seconds[1].date, "2025-03-04");
  EXPECT_EQ(s.day_seconds[1].seconds, 3600);
  EXPECT_EQ(s.first_day, "2024-11-05");
}

TEST_F(InsightBreakdowns, DaySecondsOnlyForAMonthSeries) {
  // The same meeting lies in all the ranges tried here, so only the unit of the series decides
  // whether day_seconds is filled.
  inputs_.meetings = {meeting("a", local(2025, 3, 4, 9), local(2025, 3, 4, 10))};
  for (InsightsRange range : {InsightsRange::ThisWeek, InsightsRange::Last90Days}) {
    const InsightsSnapshot s = run(range);
    EXPECT_EQ(s.point_total, 1);
    EXPECT_TRUE(s.day_seconds.empty()) << insights_range_name(range);
  }
  EXPECT_EQ(run(InsightsRange::Last12Months).day_seconds.size(), 1u);
}

TEST_F(InsightBreakdowns, FirstDayIsTheLocalDateOfTheEarliestMeeting) {
  // 02:30 UTC on the 2nd is still the 1st in New York.
  inputs_.first_meeting_start = 1740882600; // 2025-03-02T02:30:00Z
  // No meeting rows are loaded here: first_day comes from first_meeting_start alone, whatever the
  // range selects.
  EXPECT_EQ(run(InsightsRange::LastWeek).first_day, "2025-03-01");
}

TEST_F(InsightBreakdowns, WeeksSpannedByTheSeriesDates) {
  inputs_.meetings = {meeting("a", local(2025, 3, 4, 9), local(2025, 3, 4, 9, 30))};
  struct Case {
    InsightsRange range;
    std::int64_t of_weeks;
  };
  // Last 7 days from a Wednesday: Thursday to Wednesday, two calendar weeks.
  const Case cases[] = {{InsightsRange::ThisWeek, 1}, {InsightsRange::Last7Days, 2}};
  for (const Case& c : cases) {
    const InsightsSnapshot s = run(c.range);
    // One half-hour meeting is enough for a busiest slot in both ranges, so the cases differ only
    // in the weeks their series dates cover.
    ASSERT_TRUE(s.week.busiest);
    EXPECT_EQ(s.week.busiest->of_weeks, c.of_weeks) << insights_range_name(c.range);
  }
}

TEST_F(InsightBreakdowns, PeopleRecordsAndDictationFollowTheSeries) {
  inputs_.meetings = {
      meeting("a", local(2025, 3, 3, 9), local(2025, 3, 3, 9, 30), {you(10), person("ann", 5)}),
      meeting("b", local(2025, 3, 4, 9), local(2025, 3, 4, 10), {you(10), person("bob", 5)}),
  };
  // The first meeting with "bob" lies inside this week, which makes him new; the one with "ann" is
  // from January.
  inputs_.first_meetings = {{"ann", local(2025, 1, 1)}, {"bob", local(2025, 3, 4, 9)}};
  inputs_.buckets = {bucket(local(2025, 3, 4, 14, 45), 30, 1, 6000, "Notes")};
  inputs_.dictation_days = {local(2025, 3, 4, 14, 45), local(2025, 3, 5, 8)};
  inputs_.scheduled = {{"Later", local(2025, 3, 6, 9), local(2025, 3, 6, 10)}};
  const InsightsSnapshot s = run(InsightsRange::ThisWeek);
  ASSERT_EQ(s.people.size(), 2u);
  // Each was met once, but the meeting with "bob" took an hour and the one with "ann" thirty
  // minutes. The circle keeps the same order.
  EXPECT_EQ(s.people[0].speaker_id, "bob");
  EXPECT_TRUE(s.people[0].first_time);
  EXPECT_FALSE(s.people[1].first_time);
  EXPECT_EQ(s.first_time_people, 1);
  EXPECT_EQ(s.circle.people, (std::vector<std::string>{"bob", "ann"}));
  EXPECT_EQ(s.records.met_most->speaker_id, "bob"); // equal meetings: more time together
  ASSERT_EQ(s.dictation.apps.size(), 1u);
  // The bucket is on Tuesday, the second step. The series has all seven days of the week although
  // now is Wednesday.
  EXPECT_EQ(s.dictation.apps[0].by_period, (std::vector<std::int64_t>{0, 30, 0, 0, 0, 0, 0}));
  // 14:45 is 14 * 60 + 45 = 885 minutes after midnight, kept to the quarter hour because the steps
  // are days.
  EXPECT_EQ(s.dictation.moments[0].minute, 885);
  // The current streak reads dictation_days, which holds the 4th and the 5th. The record is
  // computed from the period's buckets, which hold only the 4th, so it can be the shorter of the
  // two.
  EXPECT_EQ(s.dictation.current_streak_days, 2);
  EXPECT_EQ(s.records.longest_dictation_streak_days, 1);
  ASSERT_EQ(s.scheduled.size(), 1u);
  EXPECT_EQ(s.scheduled[0].title, "Later");
}

} // namespace
} // namespace vorma::app::insights
