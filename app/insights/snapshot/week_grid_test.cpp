/*
 * Checks the grid from the bottom up: first the cells of a single meeting, then the week count,
 * then whole grids with their busiest cell. Times are given as local clock times in a pinned zone,
 * so the expected cells do not depend on the machine's own zone. Most dates lie in March 2025,
 * where the 3rd is a Monday.
 */
#include "app/insights/snapshot/week_grid.h"

#include <tuple>

#include <gtest/gtest.h>

#include "app/insights/snapshot/testing/figure_rows.h"

namespace vorma::app::insights {
namespace {

using namespace testing;

using Cell = std::tuple<int, LocalDate, int>;

// Flattens the cells to tuples, which compare and print without any help from WeekCell. The order
// of the walk is kept, so the tests check it too.
std::vector<Cell> cells_of(double started_at, double ended_at) {
  std::vector<Cell> out;
  for (const WeekCell& c : week_grid_cells(started_at, ended_at))
    out.emplace_back(c.weekday, c.date, c.slot);
  return out;
}

TEST(WeekGridCells, HalfHoursTouchedWithinWorkingHours) {
  // 4 March 2025 is a Tuesday, weekday 1 when counted from Monday as 0.
  const LocalDate tue = day_of(2025, 3, 4);
  const LocalDate wed = day_of(2025, 3, 5);
  struct Case {
    const char* name;
    double start, end;
    std::vector<Cell> cells;
  };
  for (const char* zone_name : {"America/New_York", "Europe/Berlin"}) {
    PinnedZone zone(zone_name);
    // Built inside the loop, after the zone is pinned, so that the same clock times become
    // instants of that zone. The cells must come out equal in both zones.
    const Case cases[] = {
        {"across a half hour",
         local(2025, 3, 4, 8, 45),
         local(2025, 3, 4, 9, 10),
         {{1, tue, 1}, {1, tue, 2}}},
        {"from before eight", local(2025, 3, 4, 7, 30), local(2025, 3, 4, 8, 15), {{1, tue, 0}}},
        {"past seven", local(2025, 3, 4, 18, 45), local(2025, 3, 4, 19, 30), {{1, tue, 21}}},
        {"after seven", local(2025, 3, 4, 19, 5), local(2025, 3, 4, 20, 0), {}},
        {"saturday", local(2025, 3, 8, 10, 0), local(2025, 3, 8, 11, 0), {}},
        {"no length", local(2025, 3, 4, 10, 0), local(2025, 3, 4, 10, 0), {}},
        {"a second", local(2025, 3, 4, 10, 0), local(2025, 3, 4, 10, 0, 1), {{1, tue, 4}}},
        {"start rounded down",
         local(2025, 3, 4, 9, 20, 30),
         local(2025, 3, 4, 9, 25),
         {{1, tue, 2}}},
        {"ends before it starts", local(2025, 3, 4, 10, 0), local(2025, 3, 4, 9, 0), {}},
        {"overnight",
         local(2025, 3, 4, 18, 40),
         local(2025, 3, 5, 8, 10),
         {{1, tue, 21}, {2, wed, 0}}},
    };
    for (const Case& c : cases)
      EXPECT_EQ(cells_of(c.start, c.end), c.cells) << zone_name << ": " << c.name;
  }
}

// Each step is converted to local time afresh, so a change of offset in the middle of a walk moves
// the later steps along with the clock.
TEST(WeekGridCells, StepsAreTakenAtTheirLocalTimeAcrossDaylightSaving) {
  PinnedZone zone("America/New_York");
  // Winter and summer time: 09:00 local is slot 2 whatever the offset.
  EXPECT_EQ(cells_of(local(2025, 3, 4, 9, 0), local(2025, 3, 4, 9, 30)),
            (std::vector<Cell>{{1, day_of(2025, 3, 4), 2}}));
  // 11 March comes after the change of 9 March, so this 09:00 is an hour earlier in UTC than the
  // one above.
  EXPECT_EQ(cells_of(local(2025, 3, 11, 9, 0), local(2025, 3, 11, 9, 30)),
            (std::vector<Cell>{{1, day_of(2025, 3, 11), 2}}));
  // From Sunday (clocks go forward at 02:00) into Monday morning.
  EXPECT_EQ(cells_of(local(2025, 3, 9, 0, 10), local(2025, 3, 10, 9, 0)),
            (std::vector<Cell>{{0, day_of(2025, 3, 10), 0}, {0, day_of(2025, 3, 10), 1}}));
}

TEST(WeekGridCells, UnreadableTimesTouchNothing) {
  // An infinite end would otherwise be walked up to the step limit.
  EXPECT_TRUE(week_grid_cells(0, INFINITY).empty());
  EXPECT_TRUE(week_grid_cells(NAN, 100).empty());
}

TEST(WeeksSpanned, DistinctMondaysOfTheDates) {
  struct Case {
    LocalDate first, last;
    std::int64_t weeks;
  };
  // In the case of the whole month, 1 March is a Saturday in the week of Monday 24 February and 31
  // March is itself a Monday: 35 / 7 + 1 = 6.
  const Case cases[] = {
      {day_of(2025, 3, 3), day_of(2025, 3, 9), 1},  // Monday to Sunday
      {day_of(2025, 3, 5), day_of(2025, 3, 11), 2}, // Wednesday to Tuesday
      {day_of(2025, 3, 5), day_of(2025, 3, 5), 1},  {day_of(2025, 3, 1), day_of(2025, 3, 31), 6},
      {day_of(2025, 3, 6), day_of(2025, 3, 5), 0}, // first after last
  };
  for (const Case& c : cases)
    EXPECT_EQ(weeks_spanned({c.first, c.last}), c.weeks);
}

class WeekGridBuild : public ::testing::Test {
protected:
  PinnedZone zone_{"Europe/Berlin"};
  // The dates only feed of_weeks. They do not filter the meetings.
  const PeriodDates march_{day_of(2025, 3, 1), day_of(2025, 3, 31)};

  WeekGrid grid(const std::vector<InsightMeetingRow>& meetings) {
    return build_week_grid(refs(meetings), march_);
  }
  // A meeting on the given day of March 2025, its length in minutes. Each row has the same id,
  // which is harmless because build_week_grid counts rows without looking at ids.
  static InsightMeetingRow at(unsigned day, int hour, int minute, int minutes) {
    const double start = local(2025, 3, day, hour, minute);
    return meeting("m", start, start + minutes * 60.0);
  }
};

TEST_F(WeekGridBuild, EmptyPeriod) {
  const WeekGrid g = grid({});
  for (const auto& day : g.counts)
    for (std::int64_t count : day)
      EXPECT_EQ(count, 0);
  EXPECT_FALSE(g.busiest);
  EXPECT_EQ(g.outside, 0);
}

TEST_F(WeekGridBuild, CountsCellsAndMeetingsOutside) {
  // The first meeting runs from 08:45 to 09:10 and touches slots 1 and 2. The other three yield no
  // cells.
  const WeekGrid g = grid({at(4, 8, 45, 25), at(8, 10, 0, 60), at(4, 19, 5, 55), at(4, 10, 0, 0)});
  EXPECT_EQ(g.counts[1][1], 1);
  EXPECT_EQ(g.counts[1][2], 1);
  EXPECT_EQ(g.outside, 3); // Saturday, after seven, no length
}

TEST_F(WeekGridBuild, BusiestByDistinctWeeksThenCount) {
  // Monday 09:00 in three weeks against Tuesday 09:00 five times in one week.
  std::vector<InsightMeetingRow> meetings = {at(3, 9, 0, 30), at(10, 9, 0, 30), at(17, 9, 0, 30)};
  // Tuesday gets the higher count, 5 against 3, but in one week only, so Monday must win.
  for (int i = 0; i < 5; ++i)
    meetings.push_back(at(4, 9, 0, 30));
  const WeekGrid g = grid(meetings);
  ASSERT_TRUE(g.busiest);
  EXPECT_EQ(g.busiest->weekday, 0);
  EXPECT_EQ(g.busiest->slot, 2);
  EXPECT_EQ(g.busiest->weeks, 3);
  EXPECT_EQ(g.busiest->of_weeks, 6);
  EXPECT_EQ(g.counts[1][2], 5);

  // Same weeks: the higher count wins, even later in the week.
  const WeekGrid by_count = grid({at(3, 9, 0, 30), at(4, 9, 0, 30), at(4, 9, 0, 30)});
  EXPECT_EQ(by_count.busiest->weekday, 1);
  EXPECT_EQ(by_count.busiest->weeks, 1);
}

TEST_F(WeekGridBuild, TiesKeepTheEarlierCell) {
  // Both cells have one week and one meeting. The rows are listed against the expected order, so
  // the result shows that the scan of the grid decides and not the order of the input.
  const WeekGrid days = grid({at(5, 9, 0, 30), at(4, 14, 0, 30)});
  EXPECT_EQ(days.busiest->weekday, 1);
  EXPECT_EQ(days.busiest->slot, 12);
  const WeekGrid slots = grid({at(4, 14, 0, 30), at(4, 9, 0, 30)});
  EXPECT_EQ(slots.busiest->weekday, 1);
  EXPECT_EQ(slots.busiest->slot, 2);
}

} // namespace
} // namespace vorma::app::insights
