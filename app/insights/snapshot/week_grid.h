// "Your week": the five working days by the 22 half hours from 08:00 to
// 19:00, counted from the period's meetings.
#pragma once

#include <vector>

#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {

// How many distinct calendar weeks (named by their Monday) the dates from
// `dates.first` to `dates.last` touch; 0 when first is after last.
std::int64_t weeks_spanned(const PeriodDates& dates);

// The grid of `meetings`; `busiest` names its share of `spanned` weeks.
WeekGrid build_week_grid(const std::vector<const InsightMeetingRow*>& meetings,
                         const PeriodDates& spanned);

} // namespace vorma::app::insights
