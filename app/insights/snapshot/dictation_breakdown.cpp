/*
 * Turns dictation buckets into figures per app, moment, length and hour, plus the weekly pace and
 * the streaks. One pass over the period's buckets fills ordered maps, which are then emptied into
 * lists. Weekly pace and the current streak read their own sources, so an empty period can still
 * show them. Days and hours are local ones.
 */
#include "app/insights/snapshot/dictation_breakdown.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace vorma::app::insights {
namespace {

// Slots of the same day collapse into one date, so streaks count days.
std::set<LocalDate> local_dates(const std::vector<double>& instants) {
  std::set<LocalDate> dates;
  for (double t : instants)
    dates.insert(local_datetime_of(t).date);
  return dates;
}

// Words and milliseconds are summed per week before dividing, so a long dictation weighs more than
// a short one: 900 words over 450000 ms is 900 / 7.5 = 120 a minute. The map keyed by Monday
// yields the weeks in date order.
std::vector<WeeklyPace> weekly_pace(const std::vector<DictationBucketRow>& buckets) {
  struct Week {
    std::int64_t words = 0;
    std::int64_t ms = 0;
  };
  std::map<LocalDate, Week> weeks;
  for (const DictationBucketRow& bucket : buckets) {
    Week& week = weeks[monday_of(local_datetime_of(bucket.slot_start).date)];
    week.words += bucket.word_count;
    week.ms += bucket.duration_ms;
  }
  std::vector<WeeklyPace> pace;
  for (const auto& [monday, week] : weeks) {
    // Without speaking time the division below would be by zero.
    if (week.ms < 1) continue;
    pace.push_back({format_day(monday),
                    static_cast<double>(week.words) / (static_cast<double>(week.ms) / 60000.0)});
  }
  return pace;
}

} // namespace

DictationBreakdown build_dictation_breakdown(const DictationSources& sources) {
  const SeriesUnit unit = sources.series.unit;
  std::unordered_map<std::string, std::size_t> step_of_key;
  for (std::size_t i = 0; i < sources.series.points.size(); ++i)
    step_of_key.emplace(sources.series.points[i].key, i);

  DictationBreakdown breakdown;
  std::map<std::string, DictationApp> apps;
  std::map<std::pair<std::string, std::int64_t>, std::int64_t> moments;
  for (const DictationBucketRow* bucket : sources.period_buckets) {
    const LocalDateTime local = local_datetime_of(bucket->slot_start);
    const std::string key = period_key(unit, local.date);
    const std::int64_t minute_of_day = local.time_of_day.count() / 60;
    const std::int64_t hour = minute_of_day / 60;

    auto [entry, created] = apps.try_emplace(bucket->target_app);
    DictationApp& app = entry->second;
    // Sized only on first sight of the app; assigning again would wipe the steps already counted.
    if (created) {
      app.app = bucket->target_app;
      app.by_period.assign(sources.series.points.size(), 0);
    }
    app.words += bucket->word_count;
    app.count += bucket->dictation_count;
    // A bucket outside the series steps still counts in the app's total, so by_period can add up
    // to less than words.
    if (const auto step = step_of_key.find(key); step != step_of_key.end())
      app.by_period[step->second] += bucket->word_count;

    // A day series shows quarter hours; longer steps only the hour.
    const std::int64_t moment =
        unit == SeriesUnit::Day ? hour * 60 + (minute_of_day % 60) / 15 * 15 : hour * 60;
    moments[{key, moment}] += bucket->word_count;

    // Clamping keeps the index inside the six bands, so an out-of-range length counts in the
    // nearest one.
    breakdown.length_bands[std::clamp(bucket->length_bucket, 0, 5)] += bucket->dictation_count;
    breakdown.words_by_hour[hour] += bucket->word_count;
  }

  for (auto& [name, app] : apps)
    breakdown.apps.push_back(std::move(app));
  // The map already gave byte order of the names; the stable sort keeps it
  // among equal word counts.
  std::stable_sort(breakdown.apps.begin(), breakdown.apps.end(),
                   [](const DictationApp& a, const DictationApp& b) { return a.words > b.words; });
  for (const auto& [at, words] : moments)
    breakdown.moments.push_back({at.first, at.second, words});
  breakdown.weekly_pace = weekly_pace(sources.weekly_pace_buckets);
  breakdown.current_streak_days = current_streak_days(sources.dictation_days, sources.today);
  return breakdown;
}

std::int64_t current_streak_days(const std::vector<double>& dictation_days, LocalDate today) {
  const std::set<LocalDate> dates = local_dates(dictation_days);
  // When yesterday is missing too, the loop below ends at once and the streak is 0.
  LocalDate day = dates.contains(today) ? today : today - date::days{1};
  std::int64_t streak = 0;
  while (dates.contains(day)) {
    ++streak;
    day -= date::days{1};
  }
  return streak;
}

std::int64_t longest_streak_days(const std::vector<const DictationBucketRow*>& buckets) {
  std::set<LocalDate> dates;
  for (const DictationBucketRow* bucket : buckets)
    dates.insert(local_datetime_of(bucket->slot_start).date);
  std::int64_t longest = 0;
  std::int64_t run = 0;
  std::optional<LocalDate> previous;
  for (LocalDate date : dates) {
    // A gap restarts the run at 1. Subtracting dates and not instants keeps neighbouring days one
    // apart even when a clock change makes a day 23 hours long.
    run = previous && date - *previous == date::days{1} ? run + 1 : 1;
    longest = std::max(longest, run);
    previous = date;
  }
  return longest;
}

} // namespace vorma::app::insights
