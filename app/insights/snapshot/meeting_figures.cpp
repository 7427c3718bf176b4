/*
 * Turns a period's meeting rows, together with dictation buckets and people, into figures ready
 * for display. The rows come as pointers that are read but not owned, and they must be in start
 * order, since the cut to the latest points, the ties between longest meetings and the
 * back-to-back chains all go by list position. Lengths stay signed in the daily sums and records,
 * so an end before the start lowers a total, whereas the distributions count it as zero. Days are
 * local dates of the start, so they depend on the local zone in force.
 */
#include "app/insights/snapshot/meeting_figures.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/insights/numbers.h"
#include "app/insights/snapshot/dictation_breakdown.h"

namespace vorma::app::insights {
namespace {

constexpr std::size_t kMaxPoints = 600;
// Bin centres run from 0 to 120 minutes in steps of two.
constexpr int kDensityBins = 61;
// Standard deviation of the smoothing curve, in bins: 2.5 bins are five minutes.
constexpr double kDensityWidthBins = 2.5;
// Seconds.
constexpr double kBackToBackGap = 600;

double length_of(const InsightMeetingRow& meeting) { return meeting.ended_at - meeting.started_at; }

// Length in minutes, where an end before the start (or an unreadable span)
// counts as nothing.
double minutes_of(const InsightMeetingRow& meeting) {
  const double minutes = length_of(meeting) / 60;
  // NaN fails this comparison too and becomes 0, which keeps the histogram index in
  // meeting_distributions within range.
  return minutes > 0 ? minutes : 0;
}

double your_speech_in(const InsightMeetingRow& meeting) {
  double yours = 0;
  for (const InsightSpeakerRow& speaker : meeting.speakers)
    if (speaker.is_user) yours += speaker.speech_seconds;
  return yours;
}

// A meeting that runs past midnight belongs wholly to the day it began.
LocalDate start_date(const InsightMeetingRow& meeting) {
  return local_datetime_of(meeting.started_at).date;
}

// Meeting and dictation time go into one sum per date, with the buckets' milliseconds brought to
// seconds first. A day with only dictation can therefore win.
std::optional<BusiestDay> busiest_day(const MeetingRefs& meetings,
                                      const std::vector<const DictationBucketRow*>& buckets) {
  std::map<LocalDate, double> seconds;
  for (const InsightMeetingRow* meeting : meetings)
    seconds[start_date(*meeting)] += length_of(*meeting);
  for (const DictationBucketRow* bucket : buckets)
    seconds[local_datetime_of(bucket->slot_start).date] +=
        static_cast<double>(bucket->duration_ms) / 1000;
  std::optional<BusiestDay> best;
  // Dates ascend, so replacing on a tie lets the latest date win.
  for (const auto& [day, total] : seconds)
    if (!best || !total_less(total, best->seconds)) best = BusiestDay{format_day(day), total};
  return best;
}

std::optional<LongestMeeting> longest_meeting(const MeetingRefs& meetings) {
  const InsightMeetingRow* longest = nullptr;
  // Negating the comparison lets an equal length replace the current choice, so the later of two
  // equally long meetings is kept.
  for (const InsightMeetingRow* meeting : meetings)
    if (!longest || !total_less(length_of(*meeting), length_of(*longest))) longest = meeting;
  if (!longest) return std::nullopt;
  LongestMeeting record;
  // The id is given only while the meeting still exists; title and length are reported either way.
  if (longest->has_meeting) record.meeting_id = longest->meeting_id;
  record.title = longest->title;
  record.seconds = length_of(*longest);
  return record;
}

std::optional<InsightPerson> met_most(const std::vector<InsightPerson>& people) {
  const InsightPerson* best = nullptr;
  for (const InsightPerson& person : people) {
    // More meetings win, then more time together. On a full tie the later person in the list wins,
    // so the result depends on the order of the list.
    const bool better = !best || person.meetings > best->meetings ||
                        (person.meetings == best->meetings &&
                         !total_less(person.seconds_together, best->seconds_together));
    if (better) best = &person;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Chains of meetings on one local day, each starting at most ten minutes
// after the chain so far ended.
std::optional<BackToBack> most_back_to_back(const MeetingRefs& meetings) {
  struct Chain {
    LocalDate date;
    // The latest end among the chain's meetings, not the end of the last one added.
    double end = 0;
    std::int64_t meetings = 0;
  };
  std::optional<Chain> chain;
  std::optional<BackToBack> best;
  for (const InsightMeetingRow* meeting : meetings) {
    const LocalDate date = start_date(*meeting);
    // An overlapping meeting gives a negative gap and so continues the chain. The date must match
    // as well, so a chain never crosses local midnight.
    if (chain && chain->date == date && meeting->started_at - chain->end <= kBackToBackGap) {
      ++chain->meetings;
      // With 9:00 to 10:00 followed by 9:10 to 9:20, the end stays at 10:00, and a meeting at
      // 10:05 still joins.
      if (total_greater(meeting->ended_at, chain->end)) chain->end = meeting->ended_at;
    } else {
      chain = Chain{date, meeting->ended_at, 1};
    }
    // Checked after each meeting, so the last chain needs no extra step after the loop. Only a
    // strictly longer chain replaces the best, which leaves the earliest of equal ones.
    if (chain->meetings >= 2 && (!best || chain->meetings > best->meetings))
      best = BackToBack{chain->meetings, format_day(chain->date)};
  }
  return best;
}

} // namespace

std::vector<MeetingPoint> meeting_points(const MeetingRefs& meetings) {
  // The sizes are unsigned, so the difference is taken only when it is positive. For 601 meetings
  // it is 1.
  const std::size_t skip = meetings.size() > kMaxPoints ? meetings.size() - kMaxPoints : 0;
  std::vector<MeetingPoint> points;
  points.reserve(meetings.size() - skip);
  for (std::size_t i = skip; i < meetings.size(); ++i) {
    const InsightMeetingRow& meeting = *meetings[i];
    MeetingPoint point;
    if (meeting.has_meeting) point.meeting_id = meeting.meeting_id;
    point.title = meeting.title;
    point.started_at = meeting.started_at;
    point.ended_at = meeting.ended_at;
    point.people = meeting.speaker_count;
    const double yours = your_speech_in(meeting);
    // The share is taken of all speech in the meeting, and stays unset when there was none.
    if (meeting.speech_seconds > 0) point.your_share = yours / meeting.speech_seconds;
    // Speech that was matched to a speaker. With 100 seconds of speech, 60 unassigned and 50 of
    // the user's, 50 / 40 would be 1.25, hence the cap at 1. With fewer than two speakers there is
    // no contribution.
    const double matched = meeting.speech_seconds - meeting.unassigned_seconds;
    if (matched > 0 && meeting.speaker_count >= 2)
      point.contribution = std::min(yours / matched, 1.0);
    points.push_back(std::move(point));
  }
  return points;
}

// Takes its own copy of the list because the values are sorted in place before the quantiles are
// read.
std::optional<Distribution> distribution_of(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  sort_total(values);
  return Distribution{quantile(values, 0.1), quantile(values, 0.25), quantile(values, 0.5),
                      quantile(values, 0.75), quantile(values, 0.9)};
}

Distributions meeting_distributions(const MeetingRefs& meetings) {
  std::array<double, kDensityBins> histogram{};
  std::vector<double> lengths;
  std::vector<double> sizes;
  for (const InsightMeetingRow* meeting : meetings) {
    const double minutes = minutes_of(*meeting);
    // Two-minute bins centred on even minutes; the last holds everything longer.
    const double bin = std::min(std::round(minutes * 0.5), double{kDensityBins - 1});
    // round() takes halves away from zero: 3 minutes give 1.5 and land in bin 2, and 119 minutes
    // give 59.5 and land in the last bin, 60.
    histogram[static_cast<std::size_t>(bin)] += 1;
    lengths.push_back(minutes * 60);
    // Meetings without a speaker count are left out of the sizes, so that list can be shorter than
    // the lengths, or empty.
    if (meeting->speaker_count >= 1) sizes.push_back(static_cast<double>(meeting->speaker_count));
  }
  Distributions distributions;
  // At least 1, so that a period without meetings gives densities of 0 instead of dividing zero by
  // zero.
  const double per_meeting = static_cast<double>(std::max<std::size_t>(meetings.size(), 1));
  // Each bin gathers every histogram bin, weighted by a bell curve of the distance. The curve
  // isn't normalised: a meeting adds 1 at its own bin and exp(-0.08), about 0.92, one bin away.
  for (int k = 0; k < kDensityBins; ++k) {
    double density = 0;
    for (int l = 0; l < kDensityBins; ++l) {
      const double distance = (k - l) / kDensityWidthBins;
      density += std::exp(-0.5 * distance * distance) * histogram[l];
    }
    distributions.length_density[k] = density / per_meeting;
  }
  distributions.length = distribution_of(std::move(lengths));
  distributions.size = distribution_of(std::move(sizes));
  return distributions;
}

std::vector<DaySeconds> day_seconds(const MeetingRefs& meetings) {
  std::map<LocalDate, double> seconds;
  for (const InsightMeetingRow* meeting : meetings)
    seconds[start_date(*meeting)] += length_of(*meeting);
  std::vector<DaySeconds> days;
  days.reserve(seconds.size());
  for (const auto& [day, total] : seconds)
    days.push_back({format_day(day), total});
  return days;
}

MeetingBreakdown meeting_breakdown(const MeetingRefs& meetings) {
  MeetingBreakdown breakdown;
  // Null sorts before every name, names in byte order.
  std::map<std::optional<std::string>, std::int64_t> apps;
  for (const InsightMeetingRow* meeting : meetings) {
    // size_band returns 0 to 5 for any count, negative ones included, so it can be used as an
    // index directly.
    ++breakdown.size_bands[size_band(meeting->speaker_count)];
    ++apps[meeting->detected_app];
  }
  for (const auto& [app, count] : apps)
    breakdown.apps.push_back({app, count});
  // The sort has to be stable: applications with equal counts keep the order in which the map
  // delivered them.
  std::stable_sort(breakdown.apps.begin(), breakdown.apps.end(),
                   [](const AppCount& a, const AppCount& b) { return a.count > b.count; });
  return breakdown;
}

InsightRecords meeting_records(const MeetingRefs& meetings,
                               const std::vector<const DictationBucketRow*>& buckets,
                               const std::vector<InsightPerson>& people) {
  InsightRecords records;
  records.busiest_day = busiest_day(meetings, buckets);
  records.longest_meeting = longest_meeting(meetings);
  records.longest_dictation_streak_days = longest_streak_days(buckets);
  records.met_most = met_most(people);
  records.most_back_to_back = most_back_to_back(meetings);
  return records;
}

// Band 5 is for meetings without a usable count and is tested first, so that zero and negative
// counts don't fall into the band of up to four speakers.
int size_band(std::int64_t speaker_count) {
  if (speaker_count < 1) return 5;
  if (speaker_count == 1) return 0;
  if (speaker_count == 2) return 1;
  if (speaker_count <= 4) return 2;
  if (speaker_count <= 8) return 3;
  return 4;
}

} // namespace vorma::app::insights
