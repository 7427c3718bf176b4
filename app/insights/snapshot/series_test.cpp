/*
 * Checks the walk and the sums of build_series, and the first date that series_dates picks, in
 * fixed time zones and on fixed days. Rows stores the input and hands out a PeriodRows of pointers
 * into itself, the shape the code under test expects. Local times near midnight and a month with a
 * clock change make sure that steps follow local calendar dates rather than UTC or spans of 24
 * hours.
 */
#include "app/insights/snapshot/series.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using testing::PinnedZone;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

using testing::now_at;
// A reference to the function, which gives it a shorter name in the date-heavy cases below.
constexpr auto& day = testing::day_of;

// Rows of one period, owned by the test.
struct Rows {
  std::vector<InsightMeetingRow> meetings;
  std::vector<DictationBucketRow> buckets;

  // Splits the speech between the user and one other speaker: 100 with 25 for the user leaves 75
  // for the other. The length is given in minutes and stored as an end time in seconds.
  void meeting(double started_at, double minutes_long, double speech, double your_speech) {
    InsightMeetingRow row;
    row.meeting_id = "m" + std::to_string(meetings.size() + 1);
    row.started_at = started_at;
    row.ended_at = started_at + minutes_long * 60;
    row.speech_seconds = speech;
    row.speakers.push_back(speaker("me", your_speech, true));
    row.speakers.push_back(speaker("them", speech - your_speech, false));
    meetings.push_back(std::move(row));
  }
  void bucket(double slot_start, std::int64_t words) {
    DictationBucketRow row;
    row.slot_start = slot_start;
    row.word_count = words;
    buckets.push_back(row);
  }
  static InsightSpeakerRow speaker(std::string id, double speech, bool is_user) {
    InsightSpeakerRow row;
    row.speaker_id = std::move(id);
    row.speech_seconds = speech;
    row.is_user = is_user;
    return row;
  }
  // The pointers lead into the two vectors, and adding a row may move their elements. Take the
  // view after the last row is added, and keep the Rows object alive while it is used.
  PeriodRows view() const {
    PeriodRows rows;
    for (const auto& m : meetings)
      rows.meetings.push_back(&m);
    for (const auto& b : buckets)
      rows.buckets.push_back(&b);
    return rows;
  }
};

std::vector<std::string> keys(const Series& series) {
  std::vector<std::string> out;
  for (const auto& point : series.points)
    out.push_back(point.key);
  return out;
}

TEST(Series, ThisWeekHasSevenDaysWithTheRestOfTheWeekAhead) {
  // Pinned before any local timestamp is made, so that the rows and the keys are worked out in the
  // same zone.
  PinnedZone zone("America/New_York");
  const InsightsNow now = now_at(day(2024, 3, 13), hours{15});
  const PeriodBounds bounds = period_bounds(InsightsRange::ThisWeek, now);
  Rows rows;
  rows.meeting(local_timestamp(day(2024, 3, 11), hours{10}), 30, 100, 25);
  rows.meeting(local_timestamp(day(2024, 3, 11), hours{21}), 15, 60, 30);
  rows.meeting(local_timestamp(day(2024, 3, 13), hours{9}), 45, 0, 0); // nothing said
  // 21:00 in New York is already the next day in UTC; the local date counts.
  rows.bucket(local_timestamp(day(2024, 3, 12), hours{21}), 40);
  rows.bucket(local_timestamp(day(2024, 3, 12), hours{8}), 2);
  // A row of another week matches no step and is left out.
  rows.meeting(local_timestamp(day(2024, 3, 4), hours{10}), 60, 100, 100);

  const Series series = build_series(InsightsRange::ThisWeek, bounds, now.today, rows.view());
  EXPECT_EQ(series.unit, SeriesUnit::Day);
  ASSERT_EQ(keys(series),
            (std::vector<std::string>{"2024-03-11", "2024-03-12", "2024-03-13", "2024-03-14",
                                      "2024-03-15", "2024-03-16", "2024-03-17"}));
  // Today is Wednesday 13 March, index 2. Today itself is not in the future, so the flag starts at
  // index 3.
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(series.points[i].future, i > 2) << i;

  const SeriesPoint& monday = series.points[0];
  EXPECT_EQ(monday.meeting_count, 2);
  EXPECT_EQ(monday.meeting_seconds, 45 * 60);
  EXPECT_EQ(monday.dictation_words, 0);
  ASSERT_TRUE(monday.your_share);
  // The share comes from the sums, (25 + 30) / (100 + 60), about 0.34. Averaging the two meetings'
  // shares, 0.25 and 0.5, would give 0.375.
  EXPECT_DOUBLE_EQ(*monday.your_share, 55.0 / 160.0);

  const SeriesPoint& tuesday = series.points[1];
  // Both buckets fall on the local Tuesday, 40 + 2. Under UTC dates the evening one would move to
  // Wednesday and leave 2 here.
  EXPECT_EQ(tuesday.dictation_words, 42);
  EXPECT_EQ(tuesday.meeting_count, 0);
  // A step with dictation but no meeting has an empty share, not a share of 0.
  EXPECT_FALSE(tuesday.your_share);

  const SeriesPoint& wednesday = series.points[2];
  EXPECT_EQ(wednesday.meeting_count, 1);
  EXPECT_EQ(wednesday.meeting_seconds, 45 * 60);
  EXPECT_FALSE(wednesday.your_share); // the stored speech is 0

  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_EQ(series.points[i].meeting_count, 0);
    EXPECT_EQ(series.points[i].meeting_seconds, 0);
    EXPECT_EQ(series.points[i].dictation_words, 0);
  }
}

struct WalkCase {
  const char* name;
  InsightsRange range;
  LocalDate today;
  SeriesUnit unit;
  std::size_t steps;
  const char* first_key;
  const char* last_key;
  std::size_t future_steps = 0; // the last ones
};

TEST(Series, StepsOfEachRange) {
  using R = InsightsRange;
  PinnedZone zone("Europe/Berlin");
  // February 2024 has 29 days, and from the 10th the last 19 are ahead. In Berlin 31 March 2024 is
  // only 23 hours long, yet the month must still give 31 steps. Last90Days spans 11 December to 11
  // March by Mondays, 13 weeks apart and so 14 steps. Last12Months names March at both ends, which
  // makes 13.
  const WalkCase cases[] = {
      {"thisMonth in a leap February", R::ThisMonth, day(2024, 2, 10), SeriesUnit::Day, 29,
       "2024-02-01", "2024-02-29", 19},
      {"thisMonth holding the spring change", R::ThisMonth, day(2024, 3, 31), SeriesUnit::Day, 31,
       "2024-03-01", "2024-03-31"},
      {"lastWeek", R::LastWeek, day(2024, 3, 13), SeriesUnit::Day, 7, "2024-03-04", "2024-03-10"},
      {"last30Days", R::Last30Days, day(2024, 3, 13), SeriesUnit::Day, 30, "2024-02-13",
       "2024-03-13"},
      // First day Friday 15 December: the first week is keyed by its Monday.
      {"last90Days", R::Last90Days, day(2024, 3, 13), SeriesUnit::Week, 14, "2023-12-11",
       "2024-03-11"},
      {"last12Months", R::Last12Months, day(2024, 3, 13), SeriesUnit::Month, 13, "2023-03",
       "2024-03"},
      {"allTime without rows", R::AllTime, day(2024, 3, 13), SeriesUnit::Month, 1, "2024-03",
       "2024-03"},
  };
  for (const auto& c : cases) {
    const InsightsNow now = now_at(c.today, hours{12});
    const Series series = build_series(c.range, period_bounds(c.range, now), now.today, {});
    EXPECT_EQ(series.unit, c.unit) << c.name;
    // Must hold before front and back are read, since these need at least one point.
    ASSERT_EQ(series.points.size(), c.steps) << c.name;
    EXPECT_EQ(series.points.front().key, c.first_key) << c.name;
    EXPECT_EQ(series.points.back().key, c.last_key) << c.name;
    for (const auto& point : series.points) {
      EXPECT_EQ(point.meeting_count, 0) << c.name;
      EXPECT_FALSE(point.your_share) << c.name;
    }
    // True for the last future_steps indexes only. With 29 steps and 19 ahead, index 9 gives 28
    // and is today, while index 10 gives 29 and is the first future day.
    for (std::size_t i = 0; i < series.points.size(); ++i)
      EXPECT_EQ(series.points[i].future, i + c.future_steps >= c.steps) << c.name << " " << i;
  }
}

TEST(Series, WeekKeysAreConsecutiveMondays) {
  PinnedZone zone("America/New_York");
  const InsightsNow now = now_at(day(2024, 3, 13), hours{12});
  const Series series = build_series(InsightsRange::Last90Days,
                                     period_bounds(InsightsRange::Last90Days, now), now.today, {});
  // The Monday of the week that holds the first date, Friday 15 December. Each later key must be
  // exactly seven days on, also across the new year and the clock change in March.
  LocalDate expected = day(2023, 12, 11);
  for (const auto& point : series.points) {
    EXPECT_EQ(point.key, format_day(expected));
    expected += date::days{7};
  }
}

// The earliest row is a bucket and is neither first nor last in time order of insertion, so both
// lists must be searched to the end.
TEST(Series, AllTimeStartsAtTheEarliestRow) {
  PinnedZone zone("America/New_York");
  const InsightsNow now = now_at(day(2024, 3, 13), hours{12});
  const PeriodBounds bounds = period_bounds(InsightsRange::AllTime, now);
  Rows rows;
  rows.meeting(local_timestamp(day(2024, 1, 20), hours{10}), 60, 10, 5);
  // 31 October 22:00 in New York is November in UTC; the local month counts.
  rows.bucket(local_timestamp(day(2023, 10, 31), hours{22}), 7);
  rows.meeting(local_timestamp(day(2023, 12, 2), hours{10}), 30, 0, 0);

  const Series series = build_series(InsightsRange::AllTime, bounds, now.today, rows.view());
  EXPECT_EQ(format_day(series.dates.first), "2023-10-31");
  // November and February have no rows but still get their step, so the months form an unbroken
  // run up to the current one.
  ASSERT_EQ(keys(series), (std::vector<std::string>{"2023-10", "2023-11", "2023-12", "2024-01",
                                                    "2024-02", "2024-03"}));
  EXPECT_EQ(series.points[0].dictation_words, 7);
  EXPECT_EQ(series.points[2].meeting_count, 1);
  EXPECT_EQ(series.points[3].meeting_seconds, 3600);
  EXPECT_DOUBLE_EQ(*series.points[3].your_share, 0.5);
}

TEST(SeriesDates, EarliestRowInTheTotalOrder) {
  PinnedZone zone("UTC");
  const LocalDate today = day(2024, 3, 13);
  const InsightsNow now = now_at(today, hours{12});
  Rows rows;
  // A NaN start sorts after every number, so it never is the earliest, even first in the list.
  rows.meeting(std::nan(""), 1, 0, 0);
  // The empty time of day is midnight, so this row lies on the very first moment of 1 May 2023.
  rows.meeting(local_timestamp(day(2023, 5, 1), {}), 1, 0, 0);
  // Earlier than both meetings, so the answer must come from comparing the two lists with each
  // other, not from the meetings alone.
  rows.bucket(local_timestamp(day(2022, 5, 1), hours{9}), 1);
  const PeriodBounds all_time = period_bounds(InsightsRange::AllTime, now);
  EXPECT_EQ(format_day(series_dates(InsightsRange::AllTime, today, all_time, rows.view()).first),
            "2022-05-01");
  // Other ranges keep their own first date.
  const PeriodBounds week = period_bounds(InsightsRange::Last7Days, now);
  // Seven days with today as the last, so 13 March goes back to 7 March. The rows from 2022 and
  // 2023 must not move it.
  EXPECT_EQ(format_day(series_dates(InsightsRange::Last7Days, today, week, rows.view()).first),
            "2024-03-07");
}

} // namespace
} // namespace vorma::app::insights
