// The scheduled meetings a recording about to start could belong to: offered
// on the record prompt and the tray, and checked again when the user's pick
// is carried out.
//
//   auto rows = prompt_candidates(db, now_seconds(), *settings);
//   if (!revalidate_prompt_candidate(db, now, picked, visibility, viewed)) fall_back();
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/meetings/library_commands.h"
#include "app/meetings/meeting.h"

namespace vorma::app {
struct AppState;
}
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::settings {
struct Settings;
struct CalendarVisibilitySettings;
} // namespace vorma::app::settings

namespace vorma::app::engine {

// The calendar visibility filter is the upcoming list's own.
using meetings::filter_candidates_by_platform;

// The rows inside the start window: the row the time rules pick first, the
// others by distance of their start from `now` (ties keep their order).
std::vector<meetings::Meeting> rank_prompt_candidates(std::vector<meetings::Meeting> rows,
                                                      double now);

// The meeting the main window shows, copied out under its lock.
std::optional<std::string> viewed_meeting_id(const AppState& state);

// Best first; none when `autoLinkRecordingsToMeetings` is off or the query failed.
std::vector<meetings::Meeting> prompt_candidates(database::DbPool& db, double now,
                                                 const settings::Settings& settings);

// Whether the picked candidate is still offered (the viewed meeting always is).
bool revalidate_prompt_candidate(database::DbPool& db, double now, std::string_view meeting_id,
                                 const settings::CalendarVisibilitySettings& visibility,
                                 const std::optional<std::string>& viewed_meeting_id);

} // namespace vorma::app::engine
