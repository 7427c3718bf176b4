// The dictation part of the insights screen: words per target application
// and per series step, words by time of day, dictation lengths, the weekly
// speaking pace and the current streak of days with dictation.
#pragma once

#include <vector>

#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {

struct DictationSources {
  const std::vector<const DictationBucketRow*>& period_buckets;
  const std::vector<DictationBucketRow>& weekly_pace_buckets; // not cut to the period
  const std::vector<double>& dictation_days;                  // every slot start stored
  const Series& series;                                       // its unit and step keys
  LocalDate today;
};

DictationBreakdown build_dictation_breakdown(const DictationSources& sources);

// Days in a row with dictation, counting back from today, or from yesterday
// when there is none today yet.
std::int64_t current_streak_days(const std::vector<double>& dictation_days, LocalDate today);

// The longest run of consecutive local dates among the buckets' slots.
std::int64_t longest_streak_days(const std::vector<const DictationBucketRow*>& buckets);

} // namespace vorma::app::insights
