/*
 * Checks the period functions against written-out local dates and times, with the time zone pinned
 * so that results do not depend on the machine. Most checks build a now from a local date and
 * time, run it through period_bounds, and compare the bounds as local wall-clock text. Others
 * carry the bounds on into period_dates and series_unit, in the order a caller would. Clock
 * changes, short months and excluded ends get cases of their own.
 */
#include "app/insights/snapshot/periods.h"

#include <optional>
#include <string>

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using testing::PinnedZone;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

using testing::now_at;
// A reference to the helper function, which gives the tables below a short name to call.
constexpr auto& day = testing::day_of;

// A bound as the local wall clock shows it, "2024-03-04 00:00:00".
std::string local_text(double t) {
  // Uses the zone in force at the time of the call, so the caller's PinnedZone must still be in
  // scope. The text drops fractions of a second; tests that care about milliseconds compare the
  // numbers instead.
  const LocalDateTime local = local_datetime_of(t);
  const date::hh_mm_ss clock{local.time_of_day};
  return fmt::format("{} {:02}:{:02}:{:02}", format_day(local.date), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

// The expected bounds are written as local_text prints them. AllTime does not fit in here, because
// the loop below insists on a previous period.
struct BoundsCase {
  const char* name;
  const char* zone;
  InsightsRange range;
  LocalDate today;
  milliseconds time;
  const char* start;
  const char* previous_start;
  const char* previous_end;
  const char* end = nullptr; // nullptr: the period runs up to now
};

TEST(PeriodBounds, EveryRangeOnOrdinaryAndClockChangeDays) {
  using R = InsightsRange;
  // Each row lists today and the time, then the expected start, previous start, previous end and,
  // for closed ranges, the end. Sunday 17 March 2024 still belongs to the week of Monday the 11th,
  // and the previous period stops seven days earlier at the same 15:00. In Berlin 02:30 did not
  // exist on 31 March 2024, so that previous end moves to 03:00, the first moment after the gap.
  // In the same way a day whose midnight is skipped starts at 01:00.
  const BoundsCase cases[] = {
      {"thisWeek on a Sunday", "America/New_York", R::ThisWeek, day(2024, 3, 17), hours{15},
       "2024-03-11 00:00:00", "2024-03-04 00:00:00", "2024-03-10 15:00:00"},
      {"thisWeek on a Monday", "America/New_York", R::ThisWeek, day(2024, 3, 11),
       hours{9} + minutes{30}, "2024-03-11 00:00:00", "2024-03-04 00:00:00", "2024-03-04 09:30:00"},
      {"lastWeek", "America/New_York", R::LastWeek, day(2024, 3, 13), hours{8},
       "2024-03-04 00:00:00", "2024-02-26 00:00:00", "2024-03-04 00:00:00", "2024-03-11 00:00:00"},
      {"thisMonth on 31 March", "America/New_York", R::ThisMonth, day(2025, 3, 31), hours{14},
       "2025-03-01 00:00:00", "2025-02-01 00:00:00", "2025-02-28 14:00:00"},
      {"thisMonth on 31 March of a leap year", "Europe/Berlin", R::ThisMonth, day(2024, 3, 31),
       hours{14}, "2024-03-01 00:00:00", "2024-02-01 00:00:00", "2024-02-29 14:00:00"},
      {"lastMonth", "Europe/Berlin", R::LastMonth, day(2024, 3, 31), hours{14},
       "2024-02-01 00:00:00", "2024-01-01 00:00:00", "2024-02-01 00:00:00", "2024-03-01 00:00:00"},
      {"lastMonth in January", "America/New_York", R::LastMonth, day(2025, 1, 5), hours{1},
       "2024-12-01 00:00:00", "2024-11-01 00:00:00", "2024-12-01 00:00:00", "2025-01-01 00:00:00"},
      {"last7Days", "America/New_York", R::Last7Days, day(2024, 3, 12), hours{8},
       "2024-03-06 00:00:00", "2024-02-28 00:00:00", "2024-03-05 08:00:00"},
      {"last30Days", "America/New_York", R::Last30Days, day(2024, 3, 31), hours{12},
       "2024-03-02 00:00:00", "2024-02-01 00:00:00", "2024-03-01 12:00:00"},
      {"last90Days", "Europe/Berlin", R::Last90Days, day(2024, 6, 15), hours{10},
       "2024-03-18 00:00:00", "2023-12-19 00:00:00", "2024-03-17 10:00:00"},
      {"last12Months on 29 February", "America/New_York", R::Last12Months, day(2024, 2, 29),
       hours{10}, "2023-02-28 00:00:00", "2022-02-28 00:00:00", "2023-02-28 10:00:00"},
      // The week before holds the spring change: its Monday and the same hour exist.
      {"thisWeek after the spring change", "Europe/Berlin", R::ThisWeek, day(2024, 4, 1), hours{10},
       "2024-04-01 00:00:00", "2024-03-25 00:00:00", "2024-03-25 10:00:00"},
      // A week ago at now's wall-clock time was inside the skipped hour.
      {"previous end in the skipped hour", "Europe/Berlin", R::Last7Days, day(2024, 4, 7),
       hours{2} + minutes{30}, "2024-04-01 00:00:00", "2024-03-25 00:00:00", "2024-03-31 03:00:00"},
      {"first day's midnight skipped", "America/Havana", R::Last7Days, day(2024, 3, 16), hours{12},
       "2024-03-10 01:00:00", "2024-03-03 00:00:00", "2024-03-09 12:00:00"},
      {"first day's midnight skipped elsewhere", "America/Santiago", R::Last7Days, day(2024, 9, 14),
       hours{12}, "2024-09-08 01:00:00", "2024-09-01 00:00:00", "2024-09-07 12:00:00"},
  };
  for (const auto& c : cases) {
    // Pinned before now_at, because now, the bounds and their text must all be worked out in the
    // same zone. Each case gets its own pin.
    PinnedZone zone(c.zone);
    const InsightsNow now = now_at(c.today, c.time);
    const PeriodBounds bounds = period_bounds(c.range, now);
    EXPECT_EQ(local_text(bounds.start), c.start) << c.name;
    // A running period must end at exactly now.seconds, so that is compared as a number and not as
    // text.
    if (c.end)
      EXPECT_EQ(local_text(bounds.end), c.end) << c.name;
    else
      EXPECT_EQ(bounds.end, now.seconds) << c.name;
    // The optional is dereferenced next, so a missing previous period has to end the test here;
    // the cases after it are then not run.
    ASSERT_TRUE(bounds.previous) << c.name;
    EXPECT_EQ(local_text(bounds.previous->start), c.previous_start) << c.name;
    EXPECT_EQ(local_text(bounds.previous->end), c.previous_end) << c.name;
  }
}

TEST(PeriodBounds, RunningPeriodsKeepNowsMilliseconds) {
  PinnedZone zone("America/New_York");
  // The week before this date holds New York's spring change of 10 March, so the same wall-clock
  // time seven days earlier is not 7 * 24 hours back.
  const InsightsNow now = now_at(day(2024, 3, 13), hours{9} + milliseconds{250});
  const PeriodBounds bounds = period_bounds(InsightsRange::Last7Days, now);
  EXPECT_EQ(bounds.end, now.seconds);
  ASSERT_TRUE(bounds.previous);
  // 0.25 has an exact binary form, so the sum can be compared without a tolerance.
  EXPECT_EQ(bounds.previous->end, local_timestamp(day(2024, 3, 6), hours{9}) + 0.25);
}

TEST(PeriodBounds, RepeatedMidnightStartsAtTheEarlierInstant) {
  PinnedZone zone("America/Havana");
  // 3 November 2024: 00:00 to 01:00 happens twice, first at UTC-4.
  const PeriodBounds bounds =
      period_bounds(InsightsRange::Last7Days, now_at(day(2024, 11, 9), hours{12}));
  // This alone would hold for either midnight, since the bound comes from the same function. The
  // fixed number below decides it: midnight at UTC-4 is 04:00 UTC, and the second midnight would
  // be 3600 seconds later.
  EXPECT_EQ(bounds.start, local_timestamp(day(2024, 11, 3), {}));
  EXPECT_EQ(bounds.start, 1730606400.0); // 2024-11-03 04:00 UTC
}

TEST(PeriodBounds, AllTimeFromZeroWithoutPrevious) {
  PinnedZone zone("Europe/Berlin");
  const InsightsNow now = now_at(day(2024, 5, 2), hours{7});
  const PeriodBounds bounds = period_bounds(InsightsRange::AllTime, now);
  // The period starts at the Unix epoch and not at the first stored row.
  EXPECT_EQ(bounds.start, 0);
  EXPECT_EQ(bounds.end, now.seconds);
  EXPECT_FALSE(bounds.previous);
}

TEST(InsightsRangeNames, ReadsTheNineNamesAndFallsBackToLast30Days) {
  using R = InsightsRange;
  const std::pair<const char*, R> names[] = {
      {"thisWeek", R::ThisWeek},         {"lastWeek", R::LastWeek},   {"thisMonth", R::ThisMonth},
      {"lastMonth", R::LastMonth},       {"last7Days", R::Last7Days}, {"last90Days", R::Last90Days},
      {"last12Months", R::Last12Months}, {"allTime", R::AllTime},     {"last30Days", R::Last30Days},
  };
  // Checked in both directions, so a name that reads as one range and prints as another would
  // fail.
  for (const auto& [name, range] : names) {
    EXPECT_EQ(read_insights_range(name), range) << name;
    EXPECT_EQ(insights_range_name(range), name);
  }
  // Near misses in case and spacing, the empty text and an unknown word; none of them may match a
  // name.
  for (const char* other : {"", "ThisWeek", "thisweek", "last30days", " allTime", "year"})
    EXPECT_EQ(read_insights_range(other), R::Last30Days) << '"' << other << '"';
}

// first and last are written as format_day prints them.
struct DatesCase {
  InsightsRange range;
  LocalDate today;
  const char* first;
  const char* last;
  SeriesUnit unit;
};

TEST(PeriodDates, WalkedDatesAndTheirUnit) {
  using R = InsightsRange;
  using U = SeriesUnit;
  PinnedZone zone("America/New_York");
  // 13 March 2024 is a Wednesday, yet thisWeek runs on to Sunday the 17th, while last7Days stops
  // at today. The units follow from the distance between first and last: a 31-day March has span
  // 30 and goes by day, last90Days has span 89 and goes by week, and last12Months has span 366 and
  // goes by month.
  const DatesCase cases[] = {
      {R::ThisWeek, day(2024, 3, 13), "2024-03-11", "2024-03-17", U::Day},
      {R::ThisWeek, day(2024, 3, 17), "2024-03-11", "2024-03-17", U::Day},
      {R::LastWeek, day(2024, 3, 13), "2024-03-04", "2024-03-10", U::Day},
      {R::ThisMonth, day(2024, 2, 3), "2024-02-01", "2024-02-29", U::Day},
      {R::ThisMonth, day(2024, 3, 31), "2024-03-01", "2024-03-31", U::Day},
      {R::LastMonth, day(2024, 3, 31), "2024-02-01", "2024-02-29", U::Day},
      {R::Last7Days, day(2024, 3, 13), "2024-03-07", "2024-03-13", U::Day},
      {R::Last30Days, day(2024, 3, 13), "2024-02-13", "2024-03-13", U::Day},
      {R::Last90Days, day(2024, 3, 13), "2023-12-15", "2024-03-13", U::Week},
      {R::Last12Months, day(2024, 3, 13), "2023-03-13", "2024-03-13", U::Month},
  };
  for (const auto& c : cases) {
    const InsightsNow now = now_at(c.today, hours{10});
    // The bounds come from the same now as the date passed beside them. At 10:00 one second before
    // the end is still today, so running ranges end on today's date.
    const PeriodDates dates = period_dates(c.range, now.today, period_bounds(c.range, now));
    const auto name = std::string(insights_range_name(c.range)) + " " + format_day(c.today);
    EXPECT_EQ(format_day(dates.first), c.first) << name;
    EXPECT_EQ(format_day(dates.last), c.last) << name;
    EXPECT_EQ(series_unit(c.range, dates), c.unit) << name;
  }
  // All time is counted in months whatever its span.
  EXPECT_EQ(series_unit(R::AllTime, {day(2024, 3, 1), day(2024, 3, 2)}), U::Month);
}

TEST(SeriesUnit, SpanThresholds) {
  const LocalDate first = day(2024, 1, 1);
  // Days from the first to the last date, on both sides of each limit: 30 is the largest span
  // shown by day and 91 the largest shown by week.
  const std::pair<int, SeriesUnit> spans[] = {
      {0, SeriesUnit::Day},   {30, SeriesUnit::Day},   {31, SeriesUnit::Week},
      {91, SeriesUnit::Week}, {92, SeriesUnit::Month}, {400, SeriesUnit::Month},
  };
  // Last30Days is passed only because it is not AllTime; for every other range the span alone
  // decides.
  for (const auto& [span, unit] : spans)
    EXPECT_EQ(series_unit(InsightsRange::Last30Days, {first, first + date::days{span}}), unit)
        << span;
  EXPECT_EQ(series_unit_name(SeriesUnit::Day), "day");
  EXPECT_EQ(series_unit_name(SeriesUnit::Week), "week");
  EXPECT_EQ(series_unit_name(SeriesUnit::Month), "month");
}

TEST(PeriodKey, DayWeekAndMonthKeys) {
  // A Sunday closes its week, so its week key is the Monday six days before, 3 March.
  const LocalDate sunday = day(2025, 3, 9);
  EXPECT_EQ(period_key(SeriesUnit::Day, sunday), "2025-03-09");
  EXPECT_EQ(period_key(SeriesUnit::Week, sunday), "2025-03-03");
  // The Monday lies in the old year, and the key carries that year.
  EXPECT_EQ(period_key(SeriesUnit::Week, day(2025, 1, 1)), "2024-12-30");
  EXPECT_EQ(period_key(SeriesUnit::Month, sunday), "2025-03");
}

TEST(WeeklyPace, ThirteenWeeksEndingWithTheWeekOfTheLastSecond) {
  // 13 March 2024 lies in the week of Monday 11 March, and 84 days before that is 18 December
  // 2023. An end at midnight on 11 March has its last second on Sunday the 10th, so the window
  // counts back from 4 March and starts on 11 December.
  PinnedZone zone("America/New_York");
  // A Wednesday: the window starts twelve Mondays before this week's Monday.
  EXPECT_EQ(local_text(weekly_pace_start(local_timestamp(day(2024, 3, 13), hours{12}))),
            "2023-12-18 00:00:00");
  // Ending exactly at a Monday's midnight, the last second is Sunday's.
  EXPECT_EQ(local_text(weekly_pace_start(local_timestamp(day(2024, 3, 11), {}))),
            "2023-12-11 00:00:00");
}

} // namespace
} // namespace vorma::app::insights
