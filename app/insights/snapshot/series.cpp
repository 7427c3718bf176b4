/*
 * Turns the rows of a period into a gapless run of points. The dates are settled first, since the
 * unit is chosen from them; the rows are then summed by key in one pass, and a walk from the first
 * to the last date looks up each step's sums. Rows and steps meet only through the text of
 * period_key, so both sides must use the same unit and local dates. A step without rows keeps its
 * zeros.
 */
#include "app/insights/snapshot/series.h"

#include <unordered_map>

#include "app/insights/numbers.h"

namespace vorma::app::insights {
namespace {

// What the rows of one step add up to.
struct StepSums {
  std::int64_t dictation_words = 0;
  double meeting_seconds = 0;
  std::int64_t meeting_count = 0;
  double speech = 0;
  double your_speech = 0;
};

// The first date of the step after the one holding `date`. Walking step by
// step emits the same steps as walking every date and skipping repeated keys.
LocalDate next_step(SeriesUnit unit, LocalDate date) {
  switch (unit) {
  case SeriesUnit::Day: break;
  // Goes through the Monday, so a walk that begins on Friday 15 December continues on Monday 18
  // December and not on a Friday.
  case SeriesUnit::Week: return monday_of(date) + date::days{7};
  case SeriesUnit::Month: return add_months(first_of_month(date), 1);
  }
  return date + date::days{1};
}

std::unordered_map<std::string, StepSums> sums_by_key(SeriesUnit unit, const PeriodRows& rows) {
  std::unordered_map<std::string, StepSums> sums;
  for (const DictationBucketRow* bucket : rows.buckets)
    sums[period_key(unit, local_datetime_of(bucket->slot_start).date)].dictation_words +=
        bucket->word_count;
  for (const InsightMeetingRow* meeting : rows.meetings) {
    // A meeting counts whole in the step where it starts, even if it runs past midnight.
    StepSums& step = sums[period_key(unit, local_datetime_of(meeting->started_at).date)];
    step.meeting_seconds += meeting->ended_at - meeting->started_at;
    step.meeting_count += 1;
    step.speech += meeting->speech_seconds;
    for (const InsightSpeakerRow& speaker : meeting->speakers)
      if (speaker.is_user) step.your_speech += speaker.speech_seconds;
  }
  return sums;
}

} // namespace

PeriodDates series_dates(InsightsRange range, LocalDate today, const PeriodBounds& bounds,
                         const PeriodRows& rows) {
  PeriodDates dates = period_dates(range, today, bounds);
  if (range != InsightsRange::AllTime) return dates;
  std::optional<double> earliest;
  const auto consider = [&](double t) {
    // A plain < would never replace a NaN that came first; the total order does.
    if (!earliest || total_less(t, *earliest)) earliest = t;
  };
  for (const InsightMeetingRow* meeting : rows.meetings)
    consider(meeting->started_at);
  for (const DictationBucketRow* bucket : rows.buckets)
    consider(bucket->slot_start);
  dates.first = earliest ? local_datetime_of(*earliest).date : today;
  return dates;
}

Series build_series(InsightsRange range, const PeriodBounds& bounds, LocalDate today,
                    const PeriodRows& rows) {
  Series series;
  series.dates = series_dates(range, today, bounds, rows);
  series.unit = series_unit(range, series.dates);
  auto sums = sums_by_key(series.unit, rows);
  for (LocalDate date = series.dates.first; date <= series.dates.last;
       date = next_step(series.unit, date)) {
    SeriesPoint point;
    point.key = period_key(series.unit, date);
    point.future = date > today;
    // Sums whose key is no step's (rows outside the walked dates) are left out.
    if (const auto found = sums.find(point.key); found != sums.end()) {
      const StepSums& step = found->second;
      point.dictation_words = step.dictation_words;
      point.meeting_seconds = step.meeting_seconds;
      point.meeting_count = step.meeting_count;
      // Divides summed speech, so long meetings weigh more. Without speech the share stays empty
      // instead of becoming 0/0.
      if (step.speech > 0) point.your_share = step.your_speech / step.speech;
      // step refers into the map, so the erase must come after its last use.
      sums.erase(found);
    }
    series.points.push_back(std::move(point));
  }
  return series;
}

} // namespace vorma::app::insights
