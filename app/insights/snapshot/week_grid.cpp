/*
 * Turns meetings into counts per weekday and half-hour slot of local time. week_grid_cells walks
 * one meeting in half-hour steps and returns the cells it touches. build_week_grid adds these up,
 * counts a meeting without cells as outside, and picks the busiest cell by distinct weeks, then by
 * count.
 */
#include "app/insights/snapshot/week_grid.h"

#include <cmath>
#include <set>

namespace vorma::app::insights {
namespace {

constexpr int kWeekdays = 5;
constexpr int kSlots = 22;
constexpr std::int64_t kFirstMinute = 8 * 60;
constexpr std::int64_t kEndMinute = 19 * 60;
constexpr double kHalfHour = 1800;

// A meeting's walk is one step per half hour; this bound (ten years of
// steps) keeps a corrupt end time from stalling the whole snapshot.
constexpr int kMaxSteps = 10 * 366 * 48;

} // namespace

std::vector<WeekCell> week_grid_cells(double started_at, double ended_at) {
  std::vector<WeekCell> cells;
  if (!std::isfinite(started_at) || !std::isfinite(ended_at)) return cells;
  // The start is rounded down on the local clock, so that steps fall on local half hours: 09:20:30
  // is 1230 seconds into its half hour and the walk begins at 09:00.
  const std::int64_t seconds_of_hour = local_datetime_of(started_at).time_of_day.count() % 3600;
  const std::int64_t into_half_hour = seconds_of_hour % 1800;
  double t = started_at - static_cast<double>(into_half_hour);
  for (int step = 0; t < ended_at && step < kMaxSteps; ++step, t += kHalfHour) {
    const LocalDateTime local = local_datetime_of(t);
    const unsigned weekday = weekday_from_monday(local.date);
    const std::int64_t minute = local.time_of_day.count() / 60;
    // Steps outside the grid are skipped, not clamped. The last slot starts at 18:30: (1110 - 480)
    // / 30 = 21.
    if (weekday < kWeekdays && minute >= kFirstMinute && minute < kEndMinute)
      cells.push_back(
          {static_cast<int>(weekday), local.date, static_cast<int>((minute - kFirstMinute) / 30)});
  }
  return cells;
}

std::int64_t weeks_spanned(const PeriodDates& dates) {
  if (dates.first > dates.last) return 0;
  // 5 to 11 March 2025 has the Mondays 3 and 10 March: 7 / 7 + 1 = 2 weeks.
  return (monday_of(dates.last) - monday_of(dates.first)).count() / 7 + 1;
}

WeekGrid build_week_grid(const std::vector<const InsightMeetingRow*>& meetings,
                         const PeriodDates& spanned) {
  WeekGrid grid;
  std::array<std::array<std::set<LocalDate>, kSlots>, kWeekdays> weeks;
  for (const InsightMeetingRow* meeting : meetings) {
    const std::vector<WeekCell> cells = week_grid_cells(meeting->started_at, meeting->ended_at);
    if (cells.empty()) ++grid.outside;
    for (const WeekCell& cell : cells) {
      ++grid.counts[cell.weekday][cell.slot];
      // The set holds each Monday once, so five meetings in one week still make one week.
      weeks[cell.weekday][cell.slot].insert(monday_of(cell.date));
    }
  }
  for (int weekday = 0; weekday < kWeekdays; ++weekday) {
    for (int slot = 0; slot < kSlots; ++slot) {
      const std::int64_t count = grid.counts[weekday][slot];
      if (count == 0) continue;
      const auto cell_weeks = static_cast<std::int64_t>(weeks[weekday][slot].size());
      // A full tie is not better, so the earlier weekday, then the earlier slot, stays.
      if (grid.busiest) {
        const BusiestSlot& best = *grid.busiest;
        const bool better =
            cell_weeks > best.weeks ||
            (cell_weeks == best.weeks && count > grid.counts[best.weekday][best.slot]);
        if (!better) continue;
      }
      grid.busiest = BusiestSlot{weekday, slot, cell_weeks, 0};
    }
  }
  if (grid.busiest) grid.busiest->of_weeks = weeks_spanned(spanned);
  return grid;
}

} // namespace vorma::app::insights
