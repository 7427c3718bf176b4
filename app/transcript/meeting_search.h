// The meeting search: meetings whose title, notes or speakers' labels hold
// every word of a free-text query (LIKE, not the full-text index), narrowed by
// time, state, content kind, participant, number of people and tag.
//
//   MeetingSearchFilters filters;
//   filters.limit = 6;
//   auto meetings = search_meetings(pool, 0, "q4 budget", filters);  // latest start first
//
// The search holds a reader for its statements and blocks: run it on the
// blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meetings/meeting.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

// The most meetings one search returns, whatever limit the caller asks for.
inline constexpr std::int64_t kMaxMeetingSearchLimit = 500;

struct MeetingSearchFilters {
  std::optional<double> since;  // startedAt >= since
  std::optional<double> before; // startedAt < before
  // Only this state; absent: every state but 'scheduled'.
  std::optional<std::string> state;
  // 100 when absent; clamped to 1..kMaxMeetingSearchLimit.
  std::optional<std::int64_t> limit;
  // A participant or a speaker of lines whose label contains this text.
  std::optional<std::string> participant;
  // Exactly this many distinct people (participants and speakers of lines).
  std::optional<std::int64_t> speaker_count;
  // A tag of this name, ASCII case ignored.
  std::optional<std::string> tag;
  std::optional<meetings::ContentKind> content_kind;

  bool operator==(const MeetingSearchFilters&) const = default;
};

// Reads the filter object the front end sends: an object (unknown keys
// ignored, null as absent) or an array of all eight values in field order.
// `contentKind` is "meeting" or "import", or an object with that single key
// and a null value. Errors are the reader's sentences ("invalid type: ...,
// expected struct MeetingSearchFilters", "unknown variant `podcast`,
// expected `meeting` or `import`", ...).
Result<MeetingSearchFilters> meeting_search_filters_from_json(const Json& json);

// On a reader: the matching meetings, latest start first (soonest first
// for `state` "scheduled", which also leaves out meetings whose scheduled
// start passed more than 30 minutes before `now`). A query without words
// (only quotes) matches nothing; an absent or blank query restricts nothing.
// Access mode 2 leaves out meetings whose workspace is 'none'. Rows that do
// not map are logged ("Skipping malformed meeting search row: {}") and left
// out. Failures: "Failed to prepare search_meetings: {}", "Failed to query
// meeting search results: {}".
Result<std::vector<meetings::Meeting>> search_meetings(database::DbPool& pool,
                                                       std::uint8_t access_mode,
                                                       std::optional<std::string_view> query,
                                                       const MeetingSearchFilters& filters,
                                                       double now = now_seconds());

} // namespace vorma::app::transcript
