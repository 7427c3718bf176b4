/*
 * Assembles one snapshot from rows already loaded. The period bounds select the current rows and,
 * when there is a previous period, its rows as well. Helpers then compute the figures from those
 * selections, and the series and the people are built early because later figures reuse them.
 */
#include "app/insights/snapshot/breakdowns.h"

#include "app/insights/snapshot/dictation_breakdown.h"
#include "app/insights/snapshot/meeting_figures.h"
#include "app/insights/snapshot/people.h"
#include "app/insights/snapshot/totals.h"
#include "app/insights/snapshot/week_grid.h"

namespace vorma::app::insights {
namespace {

// Buckets are selected from the start of the slot that holds `start`, so a period beginning inside
// a slot keeps that slot's dictation. Their end is separate from the meetings' end because the
// previous period may have to stop at a slot boundary.
PeriodRows rows_between(const SnapshotInputs& inputs, double start, double end,
                        double buckets_end) {
  return {meetings_in_period(inputs.meetings, start, end),
          buckets_in_period(inputs.buckets, slot_floor(start), buckets_end)};
}

// A running previous period ends inside a dictation slot; only its whole
// slots are compared, as the current period's last slot is still filling.
double previous_buckets_end(const Period& previous, double current_end) {
  // An end of 10:07:30 becomes 10:00, which leaves out the slot starting at 10:00.
  return previous.end >= current_end ? previous.end : slot_floor(previous.end);
}

} // namespace

InsightsSnapshot insights_breakdowns(const SnapshotInputs& inputs, InsightsRange range,
                                     const InsightsNow& now) {
  const LocalDate today = now.today;
  const PeriodBounds bounds = period_bounds(range, now);
  const Period current_period{bounds.start, bounds.end};

  InsightsSnapshot snapshot;
  snapshot.range = range;
  snapshot.start = bounds.start;
  snapshot.end = bounds.end;

  const PeriodRows current = rows_between(inputs, bounds.start, bounds.end, bounds.end);
  snapshot.totals = compute_totals(current);
  if (bounds.previous) {
    const Period& previous = *bounds.previous;
    const PeriodRows rows = rows_between(inputs, previous.start, previous.end,
                                         previous_buckets_end(previous, bounds.end));
    snapshot.previous = compute_totals(rows);
  }

  PeopleFigures people = build_people(current.meetings, inputs.first_meetings, current_period);

  const Series series = build_series(range, bounds, today, current);
  snapshot.unit = series.unit;
  snapshot.series = series.points;

  // With day or week steps the list stays empty.
  if (series.unit == SeriesUnit::Month) snapshot.day_seconds = day_seconds(current.meetings);
  // Stays unset when the range has no previous period to compare with.
  if (snapshot.previous) snapshot.deltas = compute_deltas(snapshot.totals, *snapshot.previous);
  snapshot.first_time_people = people.first_time_people;
  snapshot.week = build_week_grid(current.meetings, series.dates);
  snapshot.circle = build_circle(current.meetings, people.people);
  snapshot.points = meeting_points(current.meetings);
  snapshot.point_total = static_cast<std::int64_t>(current.meetings.size());
  snapshot.distributions = meeting_distributions(current.meetings);
  if (inputs.first_meeting_start)
    snapshot.first_day = format_day(local_datetime_of(*inputs.first_meeting_start).date);
  snapshot.scheduled = inputs.scheduled;
  snapshot.dictation = build_dictation_breakdown(
      {current.buckets, inputs.weekly_pace_buckets, inputs.dictation_days, series, today});
  snapshot.meetings = meeting_breakdown(current.meetings);
  snapshot.records = meeting_records(current.meetings, current.buckets, people.people);
  // Moved only here because the circle and the records above still read the list.
  snapshot.people = std::move(people.people);
  snapshot.empty = inputs.empty;
  snapshot.counting = 0;
  return snapshot;
}

} // namespace vorma::app::insights
