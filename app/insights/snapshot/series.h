// The series of the insights screen: one step per day, week or month of the
// period, each with the period's dictated words, meeting time and count and
// the user's share of the speech.
//
//   Series series = build_series(range, bounds, now.today, current);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/insights/snapshot/periods.h"
#include "app/insights/snapshot/rows.h"

namespace vorma::app::insights {

struct SeriesPoint {
  std::string key;
  std::int64_t dictation_words = 0;
  double meeting_seconds = 0;
  std::int64_t meeting_count = 0;
  std::optional<double> your_share;
  bool future = false;
};

struct Series {
  SeriesUnit unit = SeriesUnit::Day;
  PeriodDates dates; // what the walk covered (AllTime: from the earliest row)
  std::vector<SeriesPoint> points;
};

// `period_dates`, except that for AllTime the first date is the local date of
// the earliest startedAt or slotStart of `rows` (total order), today without
// any.
PeriodDates series_dates(InsightsRange range, LocalDate today, const PeriodBounds& bounds,
                         const PeriodRows& rows);

// The unit and the steps over the current period's rows.
Series build_series(InsightsRange range, const PeriodBounds& bounds, LocalDate today,
                    const PeriodRows& rows);

} // namespace vorma::app::insights
