/*
 * Checks the conversions between Unix seconds and local dates and times, and the month, week and
 * quarter-hour arithmetic. Expected instants are written in UTC with small helpers, while the zone
 * under test is set by constructing a PinnedZone before the call, because the conversions take no
 * zone argument. The larger tests run over tables whose rows carry a name or input that is printed
 * when a row fails. The zone scope test depends on the order in which pins and scopes are created.
 */
#include "app/insights/snapshot/local_calendar.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"

namespace vorma::app::insights {
namespace {

using exports::testing::PinnedZone;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

LocalDate day(int y, unsigned m, unsigned d) { return LocalDate{date::year{y} / m / d}; }

// Unix seconds of a UTC date and time, negative before 1970. No zone takes part, so an expected
// value built here is independent of the conversion being tested.
double utc(int y, unsigned m, unsigned d, int h, int min, double s = 0) {
  const date::sys_days midnight{date::year{y} / m / d};
  // Dividing a day count by seconds{1} gives a plain integer number of seconds: one day after the
  // epoch becomes 86400. The time of day is then added as doubles.
  return static_cast<double>(midnight.time_since_epoch() / seconds{1}) + h * 3600 + min * 60 + s;
}

// The sum takes the finest unit, so clock(1, 30, 0, 250) is 5400250 ms since midnight.
milliseconds clock(int h, int min, int s = 0, int ms = 0) {
  return hours{h} + minutes{min} + seconds{s} + milliseconds{ms};
}

struct WallClockCase {
  const char* name;
  const char* zone;
  LocalDate date;
  milliseconds time;
  // Unix seconds. Zero is also the result expected where the wall-clock time can't be resolved, as
  // in the last two rows.
  double expected;
};

TEST(LocalTimestamp, ResolvesWallClockTimesAcrossClockChanges) {
  const WallClockCase cases[] = {
      {"ordinary afternoon", "America/New_York", day(2025, 3, 7), clock(14, 30),
       utc(2025, 3, 7, 19, 30)},
      {"milliseconds kept", "America/New_York", day(2025, 1, 15), clock(10, 0, 0, 123),
       utc(2025, 1, 15, 15, 0, 0.123)},
      {"skipped hour, on a quarter", "America/New_York", day(2024, 3, 10), clock(2, 30),
       utc(2024, 3, 10, 7, 0)},
      {"skipped hour, seconds dropped", "America/New_York", day(2024, 3, 10), clock(2, 7, 30, 250),
       utc(2024, 3, 10, 7, 0)},
      {"just before the skipped hour", "America/New_York", day(2024, 3, 10), clock(1, 59, 59),
       utc(2024, 3, 10, 6, 59, 59)},
      {"repeated hour takes the earlier", "America/New_York", day(2024, 11, 3), clock(1, 30),
       utc(2024, 11, 3, 5, 30)},
      {"Berlin skipped hour", "Europe/Berlin", day(2024, 3, 31), clock(2, 0),
       utc(2024, 3, 31, 1, 0)},
      {"Berlin repeated hour", "Europe/Berlin", day(2024, 10, 27), clock(2, 30),
       utc(2024, 10, 27, 0, 30)},
      {"skipped midnight", "America/Havana", day(2024, 3, 10), clock(0, 0), utc(2024, 3, 10, 5, 0)},
      {"skipped midnight elsewhere", "America/Santiago", day(2024, 9, 8), clock(0, 0),
       utc(2024, 9, 8, 4, 0)},
      {"repeated midnight takes the earlier", "America/Havana", day(2024, 11, 3), clock(0, 0),
       utc(2024, 11, 3, 4, 0)},
      // Past 2037 the zone files list no change: the zones' last rules decide.
      {"summer past 2037", "America/New_York", day(2040, 7, 1), clock(12, 0),
       utc(2040, 7, 1, 16, 0)},
      {"winter past 2037", "America/New_York", day(2040, 1, 15), clock(12, 0),
       utc(2040, 1, 15, 17, 0)},
      {"skipped hour past 2037", "America/New_York", day(2040, 3, 11), clock(2, 30),
       utc(2040, 3, 11, 7, 0)},
      {"repeated hour past 2037 takes the earlier", "America/New_York", day(2040, 11, 4),
       clock(1, 30), utc(2040, 11, 4, 5, 30)},
      {"Berlin summer in 2100", "Europe/Berlin", day(2100, 7, 1), clock(12, 0),
       utc(2100, 7, 1, 10, 0)},
      {"Sydney summer past 2037", "Australia/Sydney", day(2040, 1, 15), clock(12, 0),
       utc(2040, 1, 15, 1, 0)},
      {"Sydney winter past 2037", "Australia/Sydney", day(2040, 7, 15), clock(12, 0),
       utc(2040, 7, 15, 2, 0)},
      {"a zone without daylight saving past 2037", "Asia/Tokyo", day(2040, 7, 1), clock(12, 0),
       utc(2040, 7, 1, 3, 0)},
      // Samoa skipped a whole day: nothing within two hours exists.
      {"skipped day", "Pacific/Apia", day(2011, 12, 30), clock(12, 0), 0},
      {"date beyond the calendar", "America/New_York", LocalDate{date::days{20'000'000}},
       clock(0, 0), 0},
  };
  for (const auto& c : cases) {
    PinnedZone zone(c.zone);
    // The doubles are compared exactly. Whole seconds of this size are exact in a double, but the
    // row with 123 ms passes only if the result rounds to the same double as the sum in utc().
    EXPECT_EQ(local_timestamp(c.date, c.time), c.expected) << c.name;
  }
}

struct InstantCase {
  const char* name;
  const char* zone;
  double unix_seconds;
  // Text, because the result is compared after format_day.
  const char* date;
  seconds time;
};

// Fractions must be floored, not cut towards zero: -0.5 becomes -1, which is 18:59:59 on
// 1969-12-31 in New York, while cutting would give 0 and 19:00:00. Both passes through a repeated
// hour show the same 02:30 in Berlin, so going to local time and back can lose an hour. The last
// two rows fix the upper limit to the second.
TEST(LocalDateTimeOf, FloorsAndViewsInTheLocalZone) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const InstantCase cases[] = {
      {"afternoon, fraction dropped", "America/New_York", utc(2025, 3, 7, 19, 30, 0.9),
       "2025-03-07", hours{14} + minutes{30}},
      {"negative fraction floors down", "America/New_York", -0.5, "1969-12-31",
       hours{18} + minutes{59} + seconds{59}},
      {"first of the repeated hours", "Europe/Berlin", utc(2024, 10, 27, 0, 30), "2024-10-27",
       hours{2} + minutes{30}},
      {"second of the repeated hours", "Europe/Berlin", utc(2024, 10, 27, 1, 30), "2024-10-27",
       hours{2} + minutes{30}},
      {"just past midnight in Berlin", "Europe/Berlin", utc(2025, 1, 31, 23, 0), "2025-02-01",
       seconds{0}},
      {"London summer past 2037", "Europe/London", utc(2040, 7, 1, 11, 0), "2040-07-01", hours{12}},
      {"New York summer in 2100", "America/New_York", utc(2100, 7, 1, 16, 0), "2100-07-01",
       hours{12}},
      {"London's last listed change still read", "Europe/London", utc(2037, 10, 25, 0, 30),
       "2037-10-25", hours{1} + minutes{30}},
      // The unrepresentable fall back to the epoch's date-time without any zone shift.
      {"not a number", "America/New_York", std::nan(""), "1970-01-01", seconds{0}},
      {"infinite", "America/New_York", inf, "1970-01-01", seconds{0}},
      {"minus infinite", "America/New_York", -inf, "1970-01-01", seconds{0}},
      {"far beyond the calendar", "America/New_York", 1e300, "1970-01-01", seconds{0}},
      {"the calendar's last second", "UTC", utc(32767, 12, 31, 23, 59, 59), "32767-12-31",
       hours{23} + minutes{59} + seconds{59}},
      {"a second past the calendar", "UTC", utc(32767, 12, 31, 23, 59, 59) + 1, "1970-01-01",
       seconds{0}},
  };
  for (const auto& c : cases) {
    PinnedZone zone(c.zone);
    const LocalDateTime local = local_datetime_of(c.unix_seconds);
    EXPECT_EQ(format_day(local.date), c.date) << c.name;
    EXPECT_EQ(local.time_of_day, c.time) << c.name;
  }
}

// The nanoseconds are cut to whole milliseconds: 250'987'654 ns must appear as 250 ms, not 251,
// both in the Unix seconds and in the local time of day.
TEST(InsightsNow, KeepsMillisecondsAndTheLocalClock) {
  PinnedZone zone("America/New_York");
  // The seconds become an integer before they are multiplied. The product is about 1.7e18, which
  // fits a 64-bit integer but is beyond the range where a double holds every whole number.
  const auto instant = std::chrono::system_clock::time_point{std::chrono::nanoseconds{
      static_cast<long long>(utc(2024, 11, 3, 5, 30)) * 1'000'000'000LL + 250'987'654}};
  const auto now = insights_now(instant);
  // Stops the test on an error, since the lines below dereference the result.
  ASSERT_TRUE(now) << now.error().message;
  // A quarter of a second is exact in binary, so plain equality works here.
  EXPECT_EQ(now->seconds, utc(2024, 11, 3, 5, 30, 0.25));
  EXPECT_EQ(format_day(now->today), "2024-11-03");
  EXPECT_EQ(now->time_of_day, clock(1, 30, 0, 250));

  // The same wall-clock time again, an hour later, once the clocks went back.
  const auto later = insights_now(instant + hours{1});
  ASSERT_TRUE(later);
  // 05:30 UTC is 01:30 daylight time and 06:30 UTC is 01:30 standard time, so the local clock
  // alone can't tell the two instants apart.
  EXPECT_EQ(later->time_of_day, clock(1, 30, 0, 250));
}

// Moving by months keeps the day of the month unless the target month is shorter, and then takes
// its last day. Weeks run from Monday to Sunday, also across a change of year.
TEST(CalendarArithmetic, MonthsClampWeeksStartOnMonday) {
  struct MonthCase {
    LocalDate from;
    int months;
    const char* expected;
  };
  // Both directions are covered, with leap and common years: 12 months before 2024-02-29 is
  // 2023-02-28. Going 13 months back from January 2025 crosses two year boundaries and lands in
  // December 2023.
  const MonthCase months[] = {
      {day(2025, 3, 31), -1, "2025-02-28"},  {day(2024, 3, 31), -1, "2024-02-29"},
      {day(2024, 2, 29), -12, "2023-02-28"}, {day(2024, 2, 29), -24, "2022-02-28"},
      {day(2024, 1, 31), 1, "2024-02-29"},   {day(2024, 12, 15), 1, "2025-01-15"},
      {day(2024, 10, 31), -8, "2024-02-29"}, {day(2024, 5, 31), -1, "2024-04-30"},
      {day(2025, 1, 10), -13, "2023-12-10"},
  };
  for (const auto& c : months)
    EXPECT_EQ(format_day(add_months(c.from, c.months)), c.expected)
        << format_day(c.from) << " " << c.months;

  // February is taken in a leap and in a common year, and the last row starts on a date that is
  // already the end of its month.
  EXPECT_EQ(format_day(first_of_month(day(2024, 2, 17))), "2024-02-01");
  EXPECT_EQ(format_day(last_of_month(day(2024, 2, 17))), "2024-02-29");
  EXPECT_EQ(format_day(last_of_month(day(2023, 2, 1))), "2023-02-28");
  EXPECT_EQ(format_day(last_of_month(day(2024, 12, 31))), "2024-12-31");

  struct WeekCase {
    LocalDate date;
    // Days since Monday, 0 to 6. Taking them off the date gives the Monday: 2025-01-01 is a
    // Wednesday, so 2 days back is 2024-12-30.
    unsigned from_monday;
    const char* monday;
  };
  const WeekCase weeks[] = {
      {day(2024, 3, 11), 0, "2024-03-11"}, // Monday
      {day(2024, 3, 13), 2, "2024-03-11"},
      {day(2024, 3, 17), 6, "2024-03-11"}, // Sunday
      {day(2025, 1, 1), 2, "2024-12-30"},  // across the year
  };
  for (const auto& c : weeks) {
    EXPECT_EQ(weekday_from_monday(c.date), c.from_monday) << format_day(c.date);
    EXPECT_EQ(format_day(monday_of(c.date)), c.monday) << format_day(c.date);
  }

  EXPECT_EQ(format_month(day(2025, 3, 7)), "2025-03");
}

// A scope holds on to the zone in force when the outermost scope began, so a change of zone in the
// middle of a computation can't mix two zones in its results. Noon UTC in June is 08:00 in New
// York and 14:00 in Berlin, which shows which zone was used.
TEST(LocalZoneScope, OneComputationKeepsTheZoneItStartedWith) {
  const double noon_utc = 1750248000; // 2025-06-18 12:00 UTC
  PinnedZone new_york("America/New_York");
  {
    // Must be created while New York is still the pinned zone; the Berlin pin after it is the
    // change that has to go unnoticed.
    const LocalZoneScope scope;
    PinnedZone berlin("Europe/Berlin");
    EXPECT_EQ(local_datetime_of(noon_utc).time_of_day, std::chrono::hours{8});
    {
      const LocalZoneScope inner; // nested: still the outer computation's zone
      EXPECT_EQ(local_datetime_of(noon_utc).time_of_day, std::chrono::hours{8});
    }
  }
  // With both scopes closed, a new pin takes effect again.
  PinnedZone berlin("Europe/Berlin");
  EXPECT_EQ(local_datetime_of(noon_utc).time_of_day, std::chrono::hours{14});
}

// Slots are 900 seconds long and a slot's start belongs to it: 09:15:00 opens the next slot, while
// 09:14:59.999 is still in the one before.
TEST(SlotFloor, CutsToQuarterHours) {
  const double nine = utc(2025, 3, 7, 9, 0);
  EXPECT_EQ(slot_floor(nine + 14 * 60 + 59), nine);
  EXPECT_EQ(slot_floor(nine + 15 * 60), nine + 900);
  EXPECT_EQ(slot_floor(nine + 15 * 60 - 0.001), nine);
  // Instants before the epoch go down to the earlier slot; cutting towards zero would give 0.
  EXPECT_EQ(slot_floor(-1), -900);
}

} // namespace
} // namespace vorma::app::insights
