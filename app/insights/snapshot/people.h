// The people met in a period (speakers other than the user, in meetings the
// user spoke in), who of them were met for the first time, and the circle of
// the ten met most with how often each two of them shared a meeting.
#pragma once

#include <vector>

#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {

struct PeopleFigures {
  std::vector<InsightPerson> people; // most time together first, then by id
  std::int64_t first_time_people = 0;
};

// `first_meetings` tells whether a person's first meeting with the user
// falls inside [period.start, period.end).
PeopleFigures build_people(const std::vector<const InsightMeetingRow*>& meetings,
                           const FirstMeetings& first_meetings, const Period& period);

// The circle of the first ten of the sorted `people`.
Circle build_circle(const std::vector<const InsightMeetingRow*>& meetings,
                    const std::vector<InsightPerson>& people);

} // namespace vorma::app::insights
