#include "app/meetings/library_commands.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "app/commands/command_context.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

class NullMeetingUrlDetector final : public MeetingUrlDetector {
public:
  std::optional<std::string> provider_of(std::string_view) const override { return std::nullopt; }
};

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

std::shared_ptr<MeetingUrlDetector> null_meeting_url_detector() {
  static const auto detector = std::make_shared<NullMeetingUrlDetector>();
  return detector;
}

std::shared_ptr<MeetingUrlDetector> meeting_url_detector_of(const AppHandle& app) {
  auto found = app.managed<MeetingUrlDetector>();
  return found ? found : null_meeting_url_detector();
}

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
  const double fallback = now + days * 86400.0;
  std::time_t t = static_cast<std::time_t>(now);
  std::tm today{};
  if (!localtime_r(&t, &today)) return fallback;
  std::tm end{};
  end.tm_year = today.tm_year;
  end.tm_mon = today.tm_mon;
  end.tm_mday = today.tm_mday + days;
  end.tm_isdst = -1;
  std::time_t at = std::mktime(&end);
  if (at == static_cast<std::time_t>(-1)) return fallback;
  // mktime moves a midnight that the clocks skip to the hour after the gap:
  // that local time does not exist.
  if (end.tm_hour != 0 || end.tm_min != 0 || end.tm_sec != 0) return fallback;
  return static_cast<double>(at);
}

std::vector<Meeting> filter_candidates_by_platform(std::vector<Meeting> meetings,
                                                   const settings::CalendarVisibilitySettings& vis,
                                                   const MeetingUrlDetector& detector) {
  if (!vis.hide_without_conferencing_link && !vis.conferencing_sources) return meetings;
  std::erase_if(meetings, [&](const Meeting& m) {
    if (m.source != "calendar") return false;
    if (!m.meeting_url) return vis.hide_without_conferencing_link;
    if (!vis.conferencing_sources) return false;
    auto provider = detector.provider_of(*m.meeting_url);
    if (!provider) return true;
    const auto& listed = *vis.conferencing_sources;
    return std::find(listed.begin(), listed.end(), *provider) == listed.end();
  });
  return meetings;
}

Result<std::vector<Meeting>> upcoming_window_range(database::DbPool& pool,
                                                   const settings::CalendarSettings& calendar,
                                                   const MeetingUrlDetector& detector, double now) {
  const double end = upcoming_window_end(upcoming_window_days(calendar.upcoming_window), now);
  VORMA_ASSIGN_OR_RETURN(auto rows, fetch_upcoming_meetings(pool, end - now, now));
  return filter_candidates_by_platform(std::move(rows), calendar.visibility, detector);
}

CommandResult db_fetch_meetings_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto rows, run_blocking<std::vector<LibraryMeeting>>(call.app(), [pool] {
                           return fetch_library_meetings(*pool);
                         }));
  return json_list(rows);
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
  auto detector = meeting_url_detector_of(call.app());
  VORMA_ASSIGN_OR_RETURN(
      auto rows, run_blocking<std::vector<Meeting>>(
                     call.app(), [pool, calendar = std::move(calendar), detector] {
                       return upcoming_window_range(*pool, calendar, *detector, now_seconds());
                     }));
  return json_list(rows);
}

} // namespace vorma::app::meetings
