// The meeting figures of a period: the dots of the scatter plot, the length
// and size distributions, meeting time per day, the size bands and
// conferencing applications, and the period's records.
#pragma once

#include <vector>

#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {

using MeetingRefs = std::vector<const InsightMeetingRow*>;

// The last 600 meetings (the earliest are dropped), in start order.
std::vector<MeetingPoint> meeting_points(const MeetingRefs& meetings);

// Percentiles of the values, none for an empty list.
std::optional<Distribution> distribution_of(std::vector<double> values);

Distributions meeting_distributions(const MeetingRefs& meetings);

// Meeting time per local date of the start, in date order.
std::vector<DaySeconds> day_seconds(const MeetingRefs& meetings);

MeetingBreakdown meeting_breakdown(const MeetingRefs& meetings);

// `people` sorted as the snapshot lists them.
InsightRecords meeting_records(const MeetingRefs& meetings,
                               const std::vector<const DictationBucketRow*>& buckets,
                               const std::vector<InsightPerson>& people);

} // namespace vorma::app::insights
