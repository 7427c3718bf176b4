#include "app/meetings/library_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include <date/tz.h>

#include "app/calendar/meeting_url.h"
#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/local_zone.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

constexpr double kDaySeconds = 86400.0;

template <class T> OrderedJson json_list(const std::vector<T>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) {
    OrderedJson one;
    to_json(one, item);
    out.push_back(std::move(one));
  }
  return out;
}

} // namespace

int upcoming_window_days(std::optional<settings::UpcomingWindow> window) {
  if (!window) return 7;
  switch (*window) {
  case settings::UpcomingWindow::Today: return 1;
  case settings::UpcomingWindow::TodayAndTomorrow: return 2;
  case settings::UpcomingWindow::ThreeDays: return 3;
  case settings::UpcomingWindow::SevenDays: return 7;
  }
  return 7;
}

double upcoming_window_end(int days, double now) {
  using namespace std::chrono;
  const double fallback = now + days * kDaySeconds;
  if (!std::isfinite(now)) return fallback;
  const date::sys_seconds instant{seconds{static_cast<std::int64_t>(std::floor(now))}};
  const date::time_zone* zone = local_time_zone();
  if (!zone) return fallback;
  try {
    const auto today = date::floor<date::days>(zone->to_local(instant));
    const date::local_seconds end = today + date::days{days};
    const date::local_info info = zone->get_info(end);
    switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // Of two midnights the earlier one ends the window: the first offset
      // is the one in force before the clocks go back.
      return static_cast<double>((end - info.first.offset).time_since_epoch().count());
    case date::local_info::nonexistent: return fallback;
    }
  } catch (const std::exception&) {
  }
  return fallback;
}

std::vector<Meeting>
filter_candidates_by_platform(std::vector<Meeting> meetings,
                              const settings::CalendarVisibilitySettings& vis) {
  if (!vis.hide_without_conferencing_link && !vis.conferencing_sources) return meetings;
  std::erase_if(meetings, [&](const Meeting& m) {
    if (m.source != "calendar") return false;
    if (!m.meeting_url) return vis.hide_without_conferencing_link;
    if (!vis.conferencing_sources) return false;
    const auto provider = calendar::detect_meeting_url(*m.meeting_url);
    if (!provider) return true;
    const auto& listed = *vis.conferencing_sources;
    return std::find(listed.begin(), listed.end(), *provider) == listed.end();
  });
  return meetings;
}

Result<std::vector<Meeting>> upcoming_window_range(database::DbPool& pool,
                                                   const settings::CalendarSettings& calendar,
                                                   double now) {
  const double end = upcoming_window_end(upcoming_window_days(calendar.upcoming_window), now);
  VORMA_ASSIGN_OR_RETURN(auto rows, fetch_upcoming_meetings(pool, end - now, now));
  return filter_candidates_by_platform(std::move(rows), calendar.visibility);
}

CommandTextResult db_fetch_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto rows, run_blocking<std::vector<LibraryMeeting>>(call.app(), [pool] {
                           return fetch_library_meetings(*pool);
                         }));
  // Thousands of rows: written as text, never built as a value.
  return JsonText{to_json_text(std::span<const LibraryMeeting>(rows))};
}

CommandResult db_fetch_imports_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto rows, run_blocking<std::vector<Meeting>>(call.app(), [pool] {
                           return fetch_by_content_kind(*pool, "import");
                         }));
  return json_list(rows);
}

CommandResult db_fetch_meeting_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("id"));
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto found, run_blocking<std::optional<Meeting>>(call.app(), [pool, id] {
                           return fetch_meeting(*pool, id);
                         }));
  if (!found) return OrderedJson(nullptr);
  OrderedJson out;
  to_json(out, *found);
  return out;
}

CommandResult db_fetch_upcoming_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  settings::CalendarSettings calendar;
  if (state->settings) calendar = state->settings->snapshot()->calendar;
  VORMA_ASSIGN_OR_RETURN(
      auto rows,
      run_blocking<std::vector<Meeting>>(call.app(), [pool, calendar = std::move(calendar)] {
        return upcoming_window_range(*pool, calendar, now_seconds());
      }));
  return json_list(rows);
}

} // namespace vorma::app::meetings
