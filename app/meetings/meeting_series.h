// A meeting's neighbourhood in its recurring series: the occurrences just
// before and after it, each with its open action points and its people, and,
// while the series has not gone far enough, the next scheduled occurrence.
// Occurrences belong together when they share `recurringSeriesId` and
// `calendarSource` (NULL matching NULL).
//
//   auto history = fetch_series_history(*state.db, meeting_id);
//   std::string json = to_json_text(*history);   // {"earlier":[...],"later":[...]}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/meetings/meeting.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::meetings {

struct SeriesParticipant {
  std::string id;
  std::optional<std::string> label;
  std::int32_t color = 1;

  bool operator==(const SeriesParticipant&) const = default;
};

struct SeriesHistoryEntry {
  Meeting meeting;
  std::int64_t open_action_count = 0;
  // Ordered by label without regard to letter case; NULL labels first.
  std::vector<SeriesParticipant> participants;
};

struct SeriesHistory {
  // Up to four occurrences that started at or before the meeting, latest first.
  std::vector<SeriesHistoryEntry> earlier;
  // Up to three later occurrences, earliest first, then at most one upcoming
  // scheduled occurrence.
  std::vector<SeriesHistoryEntry> later;
};

// One occurrence query: `sql` selects `kMeetingColumns` then the open action
// count, and binds ?1 meeting id, ?2 series id, ?3 calendar source, ?4 the
// meeting's start, ?5 the cut-off for scheduled occurrences. Errors:
// "Failed to prepare series-history query: {}", "Failed to query series
// history: {}", "Failed to read series history rows: {}".
Result<std::vector<SeriesHistoryEntry>>
query_series_history(database::Connection& conn, std::string_view sql, std::string_view meeting_id,
                     std::string_view series_id, const std::optional<std::string>& calendar_source,
                     double started_at, double cutoff);

// The neighbourhood of the meeting on one reader; two empty lists for a
// missing meeting or one outside any series. Errors: "Failed to read series
// anchor: {}", the occurrence queries' texts, "Failed to prepare series
// participants: {}", "Failed to query series participants: {}", "Failed to
// read series participant row: {}". `now` is seconds since the Unix epoch.
Result<SeriesHistory> fetch_series_history(database::DbPool& pool, std::string_view meeting_id,
                                           double now);
Result<SeriesHistory> fetch_series_history(database::DbPool& pool, std::string_view meeting_id);

// {"earlier":[...],"later":[...]}; each entry is the meeting's 26 keys, then
// "openActionCount" and "participants" ([{"id","label","color"}]).
void to_json(nlohmann::ordered_json& json, const SeriesHistory& history);
std::string to_json_text(const SeriesHistory& history);

} // namespace vorma::app::meetings
