// The ranges of the insights screen turned into periods of the local
// calendar: their bounds and the previous period's, the dates a series walks,
// its unit and the key of each step, and the thirteen-week window of the
// weekly dictation pace. The snapshot, the breakdowns and the drill-down all
// use these, so a figure and the meetings listed behind it agree.
//
//   PeriodBounds bounds = period_bounds(InsightsRange::ThisWeek, now);
//   SeriesUnit unit = series_unit(range, period_dates(range, now.today, bounds));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/insights/snapshot/local_calendar.h"

namespace vorma::app::insights {

enum class InsightsRange {
  ThisWeek = 0,
  LastWeek = 1,
  ThisMonth = 2,
  LastMonth = 3,
  Last7Days = 4,
  Last90Days = 5,
  Last12Months = 6,
  AllTime = 7,
  Last30Days = 8,
};

// Any text but the first eight names (including "last30Days") reads as
// Last30Days.
InsightsRange read_insights_range(std::string_view text);
std::string_view insights_range_name(InsightsRange range);

// [start, end) in Unix seconds, millisecond resolution.
struct Period {
  double start = 0;
  double end = 0;
};

struct PeriodBounds {
  double start = 0;
  double end = 0;
  std::optional<Period> previous; // none only for AllTime
};

PeriodBounds period_bounds(InsightsRange range, const InsightsNow& now);

// The first and last local dates a series walks (thisWeek to Sunday,
// thisMonth to the month's last day, else the date of end - 1 s).
struct PeriodDates {
  LocalDate first;
  LocalDate last;
};

PeriodDates period_dates(InsightsRange range, LocalDate today, const PeriodBounds& bounds);

enum class SeriesUnit { Day = 0, Week = 1, Month = 2 };
std::string_view series_unit_name(SeriesUnit unit);

// Month for AllTime; otherwise by the span of `dates`: under 31 days day,
// under 92 days week, else month.
SeriesUnit series_unit(InsightsRange range, const PeriodDates& dates);

// Day "%Y-%m-%d", week the Monday's "%Y-%m-%d", month "%Y-%m".
std::string period_key(SeriesUnit unit, LocalDate date);

// Start of the weekly-pace window: the local midnight of the Monday twelve
// weeks before the Monday of the week of end - 1 s.
double weekly_pace_start(double end);

} // namespace vorma::app::insights
