/*
 * Works in local calendar dates and turns them into timestamps last, so a day shortened or
 * lengthened by a clock change still begins at its own midnight. period_bounds picks the dates of
 * a range and leaves the timestamps to running or closed. period_dates turns those bounds back
 * into the dates a series walks; series_unit chooses the step from them, and period_key names each
 * step.
 */
#include "app/insights/snapshot/periods.h"

#include <array>
#include <utility>

namespace vorma::app::insights {
namespace {

using date::days;

// The names in index order; the last one is also what every unknown text reads as.
constexpr std::array<std::pair<InsightsRange, std::string_view>, 9> kRangeNames{{
    {InsightsRange::ThisWeek, "thisWeek"},
    {InsightsRange::LastWeek, "lastWeek"},
    {InsightsRange::ThisMonth, "thisMonth"},
    {InsightsRange::LastMonth, "lastMonth"},
    {InsightsRange::Last7Days, "last7Days"},
    {InsightsRange::Last90Days, "last90Days"},
    {InsightsRange::Last12Months, "last12Months"},
    {InsightsRange::AllTime, "allTime"},
    {InsightsRange::Last30Days, "last30Days"},
}};

// Local midnight of `date`.
double midnight(LocalDate date) { return local_timestamp(date, {}); }

// A running period and the same stretch of the one before it: from the
// midnight of `first` to now, and from the midnight of `previous_first` to
// `previous_today` at now's wall-clock time.
PeriodBounds running(const InsightsNow& now, LocalDate first, LocalDate previous_first,
                     LocalDate previous_today) {
  return {midnight(first), now.seconds,
          Period{midnight(previous_first), local_timestamp(previous_today, now.time_of_day)}};
}

// A closed period from the midnight of `first` to the midnight of `next`.
PeriodBounds closed(LocalDate first, LocalDate next, LocalDate previous_first) {
  // The previous period ends exactly where this one starts; as ends are excluded, no moment
  // belongs to both.
  return {midnight(first), midnight(next), Period{midnight(previous_first), midnight(first)}};
}

} // namespace

InsightsRange read_insights_range(std::string_view text) {
  for (const auto& [range, name] : kRangeNames)
    if (name == text) return range;
  // Matching is exact, so a different case or a stray space ends up here too.
  return InsightsRange::Last30Days;
}

std::string_view insights_range_name(InsightsRange range) {
  for (const auto& [known, name] : kRangeNames)
    if (known == range) return name;
  // Reached only by a value outside the enum.
  return kRangeNames.back().second;
}

PeriodBounds period_bounds(InsightsRange range, const InsightsNow& now) {
  const LocalDate today = now.today;
  const LocalDate monday = monday_of(today);
  const LocalDate month = first_of_month(today);
  switch (range) {
  case InsightsRange::ThisWeek: return running(now, monday, monday - days{7}, today - days{7});
  case InsightsRange::LastWeek: return closed(monday - days{7}, monday, monday - days{14});
  case InsightsRange::ThisMonth:
    // add_months stays inside a shorter month: from 31 March 2025 the previous period ends on 28
    // February at now's time of day.
    return running(now, month, add_months(month, -1), add_months(today, -1));
  case InsightsRange::LastMonth: return closed(add_months(month, -1), month, add_months(month, -2));
  case InsightsRange::Last7Days:
    // Today counts as one of the seven dates, hence six days back. On 13 March 2024 at 09:00 the
    // period starts on 7 March, and the previous one runs from 29 February to 6 March 09:00.
    return running(now, today - days{6}, today - days{13}, today - days{7});
  case InsightsRange::Last30Days:
    return running(now, today - days{29}, today - days{59}, today - days{30});
  case InsightsRange::Last90Days:
    return running(now, today - days{89}, today - days{179}, today - days{90});
  case InsightsRange::Last12Months:
    return running(now, add_months(today, -12), add_months(today, -24), add_months(today, -12));
  case InsightsRange::AllTime: return {0, now.seconds, std::nullopt};
  }
  return {0, now.seconds, std::nullopt};
}

PeriodDates period_dates(InsightsRange range, LocalDate today, const PeriodBounds& bounds) {
  // Taken from the start itself, which keeps its date even where midnight is skipped and the day
  // begins at 01:00.
  const LocalDate first = local_datetime_of(bounds.start).date;
  switch (range) {
  // The running week and month are walked to their last day, so the series also has steps for days
  // still to come.
  case InsightsRange::ThisWeek: return {first, monday_of(today) + days{6}};
  case InsightsRange::ThisMonth: return {first, last_of_month(today)};
  // The end is excluded: lastWeek ends at Monday's midnight, and one second earlier is Sunday, the
  // last day wanted.
  default: return {first, local_datetime_of(bounds.end - 1).date};
  }
}

std::string_view series_unit_name(SeriesUnit unit) {
  switch (unit) {
  case SeriesUnit::Day: return "day";
  case SeriesUnit::Week: return "week";
  case SeriesUnit::Month: return "month";
  }
  return "day";
}

SeriesUnit series_unit(InsightsRange range, const PeriodDates& dates) {
  if (range == InsightsRange::AllTime) return SeriesUnit::Month;
  // The span is one less than the number of dates, so a month of 31 days has span 30 and is still
  // shown by day.
  const auto span = (dates.last - dates.first).count();
  if (span < 31) return SeriesUnit::Day;
  if (span < 92) return SeriesUnit::Week;
  return SeriesUnit::Month;
}

std::string period_key(SeriesUnit unit, LocalDate date) {
  switch (unit) {
  case SeriesUnit::Day: return format_day(date);
  // A week across New Year takes its Monday's year: 1 January 2025 gives "2024-12-30".
  case SeriesUnit::Week: return format_day(monday_of(date));
  case SeriesUnit::Month: return format_month(date);
  }
  return format_day(date);
}

double weekly_pace_start(double end) {
  const LocalDate last_monday = monday_of(local_datetime_of(end - 1).date);
  // 84 days are twelve weeks, which with the week of last_monday make thirteen. Subtracting dates
  // and not seconds keeps the result on a midnight across clock changes.
  return midnight(last_monday - days{84});
}

} // namespace vorma::app::insights
