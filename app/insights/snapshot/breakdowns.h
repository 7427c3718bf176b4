// The figures of one insights range, computed in memory from the rows the
// snapshot loaded: totals against the previous period, the series, the week
// grid, the people met and their circle, meeting points, distributions and
// breakdowns, dictation breakdowns and records. Pure: no table is read here.
//
//   InsightsSnapshot snapshot = insights_breakdowns(inputs, range, now);
//   snapshot.counting = queued;
//   OrderedJson reply = insights_snapshot_json(snapshot);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/insights/snapshot/periods.h"
#include "app/insights/snapshot/rows.h"
#include "app/insights/snapshot/series.h"

namespace vorma::app::insights {

struct InsightTotals {
  std::int64_t meeting_count = 0;
  double meeting_seconds = 0;
  std::optional<double> median_meeting_seconds;
  std::optional<double> median_meeting_size;
  double speech_seconds = 0;
  double your_speech_seconds = 0;
  std::int64_t your_words = 0;
  double unassigned_seconds = 0;
  std::optional<double> your_share;
  std::int64_t questions_asked = 0;
  std::int64_t questions_answered = 0;
  std::int64_t people_met = 0;
  std::int64_t dictation_words = 0;
  std::int64_t dictation_count = 0;
  std::int64_t dictation_ms = 0;
  std::int64_t dictation_days = 0;
  std::optional<double> dictation_words_per_minute;
  std::optional<double> words_per_dictation;
  std::optional<double> matched_share;
};

struct InsightDeltas {
  std::optional<double> meeting_count;
  std::optional<double> meeting_seconds;
  std::optional<double> your_share_points;
  std::optional<double> dictation_words;
  std::optional<double> dictation_count;
  std::optional<double> dictation_ms;
};

struct BusiestSlot {
  int weekday = 0;
  int slot = 0;
  std::int64_t weeks = 0;
  std::int64_t of_weeks = 0;
};

struct WeekGrid {
  std::array<std::array<std::int64_t, 22>, 5> counts{}; // [weekday][slot]
  std::optional<BusiestSlot> busiest;
  std::int64_t outside = 0;
};

struct InsightPerson {
  std::string speaker_id;
  std::optional<std::string> label;
  std::int64_t color = 0;
  std::int64_t meetings = 0;
  double seconds_together = 0;
  double your_share = 0;
  double their_share = 0;
  double last_together = 0;
  bool first_time = false;
};

struct CirclePair {
  std::string a;
  std::string b;
  std::int64_t meetings = 0;
};

struct Circle {
  std::vector<std::string> people;
  std::vector<CirclePair> pairs;
};

struct MeetingPoint {
  std::optional<std::string> meeting_id;
  std::optional<std::string> title;
  double started_at = 0;
  double ended_at = 0;
  std::int64_t people = 0;
  std::optional<double> your_share;
  std::optional<double> contribution;
};

struct Distribution {
  double p10 = 0, p25 = 0, p50 = 0, p75 = 0, p90 = 0;
};

struct Distributions {
  std::array<double, 61> length_density{};
  std::optional<Distribution> length;
  std::optional<Distribution> size;
};

struct DaySeconds {
  std::string date;
  double seconds = 0;
};

struct AppCount {
  std::optional<std::string> app;
  std::int64_t count = 0;
};

struct MeetingBreakdown {
  std::array<std::int64_t, 6> size_bands{};
  std::vector<AppCount> apps;
};

struct DictationApp {
  std::string app;
  std::int64_t words = 0;
  std::int64_t count = 0;
  std::vector<std::int64_t> by_period; // one per series step
};

struct DictationMoment {
  std::string key;
  std::int64_t minute = 0;
  std::int64_t words = 0;
};

struct WeeklyPace {
  std::string week;
  double words_per_minute = 0;
};

struct DictationBreakdown {
  std::vector<DictationApp> apps;
  std::vector<DictationMoment> moments;
  std::vector<WeeklyPace> weekly_pace;
  std::array<std::int64_t, 6> length_bands{};
  std::array<std::int64_t, 24> words_by_hour{};
  std::int64_t current_streak_days = 0;
};

struct BusiestDay {
  std::string date;
  double seconds = 0;
};

struct LongestMeeting {
  std::optional<std::string> meeting_id;
  std::optional<std::string> title;
  double seconds = 0;
};

struct BackToBack {
  std::int64_t meetings = 0;
  std::string date;
};

struct InsightRecords {
  std::optional<BusiestDay> busiest_day;
  std::optional<LongestMeeting> longest_meeting;
  std::int64_t longest_dictation_streak_days = 0;
  std::optional<InsightPerson> met_most;
  std::optional<BackToBack> most_back_to_back;
};

// The whole answer of `db_fetch_insights`, fields in its JSON key order.
struct InsightsSnapshot {
  InsightsRange range = InsightsRange::Last30Days;
  double start = 0;
  double end = 0;
  InsightTotals totals;
  std::optional<InsightDeltas> deltas;
  std::optional<InsightTotals> previous;
  SeriesUnit unit = SeriesUnit::Day;
  std::vector<SeriesPoint> series;
  WeekGrid week;
  Circle circle;
  std::vector<MeetingPoint> points;
  std::int64_t point_total = 0;
  Distributions distributions;
  std::vector<DaySeconds> day_seconds;
  std::optional<std::string> first_day;
  std::vector<ScheduledItem> scheduled;
  DictationBreakdown dictation;
  MeetingBreakdown meetings;
  std::vector<InsightPerson> people;
  std::int64_t first_time_people = 0;
  InsightRecords records;
  bool empty = false;
  std::int64_t counting = 0;
};

// What the snapshot loaded for one range.
struct SnapshotInputs {
  std::optional<double> first_meeting_start; // MIN(startedAt) of every rollup
  std::vector<InsightMeetingRow> meetings;   // load window, ascending startedAt
  std::vector<DictationBucketRow> buckets;   // load window
  std::vector<DictationBucketRow> weekly_pace_buckets;
  std::vector<double> dictation_days; // every distinct slotStart
  std::vector<ScheduledItem> scheduled;
  FirstMeetings first_meetings;
  bool empty = false;
};

// Every figure of the snapshot; `counting` is left 0 for the caller.
InsightsSnapshot insights_breakdowns(const SnapshotInputs& inputs, InsightsRange range,
                                     const InsightsNow& now);

// Size band of a meeting by its speaker count: 1 -> 0, 2 -> 1, 3-4 -> 2,
// 5-8 -> 3, 9+ -> 4, below 1 -> 5.
int size_band(std::int64_t speaker_count);

// A cell of the week grid a meeting touched: Monday-Friday (0-4), the local
// date, and the half hour from 08:00 (0-21).
struct WeekCell {
  int weekday = 0;
  LocalDate date;
  int slot = 0;
};

// The cells a meeting touches, in time order, stepping half hours from the
// local half hour it starts in while before its end.
std::vector<WeekCell> week_grid_cells(double started_at, double ended_at);

// The total of one period's rows.
InsightTotals compute_totals(const PeriodRows& rows);

} // namespace vorma::app::insights
