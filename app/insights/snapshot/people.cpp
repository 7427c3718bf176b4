/*
 * Sums up whom the user met in a period, and how often the closest of them were in meetings
 * together. build_people collects totals per speaker id, turns them into shares and sorts the
 * list; build_circle takes the head of such a list, so it relies on that order, and counts the
 * pairs among those people. Both pass over meetings in which the user has no speaker row, so their
 * counts rest on the same meetings.
 */
#include "app/insights/snapshot/people.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "app/insights/numbers.h"

namespace vorma::app::insights {
namespace {

constexpr std::size_t kCircleSize = 10;

struct PersonAggregate {
  std::optional<std::string> label;
  std::int64_t color = 0;
  std::int64_t meetings = 0;
  double seconds_together = 0;
  // All speech in the shared meetings, including that of others; both shares are divided by it.
  double shared_speech_seconds = 0;
  double your_speech_seconds = 0;
  double their_speech_seconds = 0;
  // Starts at 0, and only a later start replaces it.
  double last_together = 0;
};

// The user's speech in the meeting, or nothing when the user has no speaker
// row there: such a meeting tells nothing about whom the user met.
std::optional<double> your_speech_in(const InsightMeetingRow& meeting) {
  // Unset and 0 differ: a user who was there but said nothing still counts as having met the
  // others.
  std::optional<double> yours;
  for (const InsightSpeakerRow& speaker : meeting.speakers)
    if (speaker.is_user) yours = yours.value_or(0) + speaker.speech_seconds;
  return yours;
}

bool is_person(const InsightSpeakerRow& speaker) { return speaker.known && !speaker.is_user; }

// Gives 0 instead of dividing by zero when the meetings hold no speech.
double share(double part, double whole) { return whole > 0 ? part / whole : 0; }

InsightPerson person_from_aggregate(const std::string& speaker_id, const PersonAggregate& sums,
                                    const FirstMeetings& first_meetings, const Period& period) {
  InsightPerson person;
  person.speaker_id = speaker_id;
  person.label = sums.label;
  person.color = sums.color;
  person.meetings = sums.meetings;
  person.seconds_together = sums.seconds_together;
  person.your_share = share(sums.your_speech_seconds, sums.shared_speech_seconds);
  person.their_share = share(sums.their_speech_seconds, sums.shared_speech_seconds);
  person.last_together = sums.last_together;
  const auto first = first_meetings.find(speaker_id);
  // The period includes its start and excludes its end, so a first meeting exactly at the end
  // belongs to the next period. Someone without a recorded first meeting isn't marked as new.
  person.first_time =
      first != first_meetings.end() && period.start <= first->second && first->second < period.end;
  return person;
}

} // namespace

PeopleFigures build_people(const std::vector<const InsightMeetingRow*>& meetings,
                           const FirstMeetings& first_meetings, const Period& period) {
  std::unordered_map<std::string, PersonAggregate> aggregates;
  for (const InsightMeetingRow* meeting : meetings) {
    const std::optional<double> yours = your_speech_in(*meeting);
    if (!yours) continue;
    for (const InsightSpeakerRow& speaker : meeting->speakers) {
      if (!is_person(speaker)) continue;
      // Creates an entry with zero totals the first time an id is seen.
      PersonAggregate& sums = aggregates[speaker.speaker_id];
      // Label and colour are overwritten each time, so those of the last row in the list remain.
      sums.label = speaker.label;
      sums.color = speaker.color;
      ++sums.meetings;
      sums.seconds_together += meeting->ended_at - meeting->started_at;
      sums.shared_speech_seconds += meeting->speech_seconds;
      // Added once for each person, so the user's speech in a meeting with three others enters
      // three separate totals.
      sums.your_speech_seconds += *yours;
      sums.their_speech_seconds += speaker.speech_seconds;
      if (!std::isnan(meeting->started_at) && meeting->started_at > sums.last_together)
        sums.last_together = meeting->started_at;
    }
  }

  PeopleFigures figures;
  figures.people.reserve(aggregates.size());
  for (const auto& [speaker_id, sums] : aggregates)
    figures.people.push_back(person_from_aggregate(speaker_id, sums, first_meetings, period));
  // The hash map has no fixed order, so the sort must decide every case. Ids are unique here, and
  // comparing them last makes the result the same on each run.
  std::sort(figures.people.begin(), figures.people.end(),
            [](const InsightPerson& a, const InsightPerson& b) {
              if (total_greater(a.seconds_together, b.seconds_together)) return true;
              if (total_less(a.seconds_together, b.seconds_together)) return false;
              return a.speaker_id < b.speaker_id;
            });
  figures.first_time_people = std::count_if(figures.people.begin(), figures.people.end(),
                                            [](const InsightPerson& p) { return p.first_time; });
  return figures;
}

Circle build_circle(const std::vector<const InsightMeetingRow*>& meetings,
                    const std::vector<InsightPerson>& people) {
  Circle circle;
  // Fewer than ten people make a smaller circle, and none an empty one.
  const std::size_t size = std::min(kCircleSize, people.size());
  for (std::size_t i = 0; i < size; ++i)
    circle.people.push_back(people[i].speaker_id);
  const std::unordered_set<std::string> members(circle.people.begin(), circle.people.end());

  // An ordered map, so the pairs come out sorted by their first and then their second id.
  std::map<std::pair<std::string, std::string>, std::int64_t> pairs;
  for (const InsightMeetingRow* meeting : meetings) {
    if (!your_speech_in(*meeting)) continue;
    std::vector<std::string> present;
    for (const InsightSpeakerRow& speaker : meeting->speakers)
      if (is_person(speaker) && members.contains(speaker.speaker_id))
        present.push_back(speaker.speaker_id);
    // Sorting gives each pair a single key, whichever of the two was listed first, and brings
    // repeated ids together for unique(). Without that step, someone with two rows would be paired
    // with themselves.
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    // Each pair is counted once per meeting: three people present give 3 pairs, and a single one
    // gives none.
    for (std::size_t i = 0; i < present.size(); ++i)
      for (std::size_t j = i + 1; j < present.size(); ++j)
        ++pairs[{present[i], present[j]}];
  }
  for (const auto& [pair, count] : pairs)
    circle.pairs.push_back({pair.first, pair.second, count});
  return circle;
}

} // namespace vorma::app::insights
