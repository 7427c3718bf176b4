#include "app/engine/persistence/start_identity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/calendar/meeting_url.h"
#include "app/engine/persistence/prompt_candidates.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/recording/known_call_apps.h"
#include "app/recording/outlook.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::persistence::start_identity";

constexpr double kEndMargin = 120;   // the last two minutes no longer count as under way
constexpr double kNearWindow = 300;  // a start within five minutes either side
constexpr double kStaleStart = 1800; // a meeting under way this long yields to the next

bool under_way(const meetings::Meeting& row, double now) {
  return row.ended_at && row.started_at <= now && now < *row.ended_at - kEndMargin;
}

MeetingIdentity fresh_identity(const IdentityRequest& request) {
  return MeetingIdentity{.kind = MeetingIdentity::Kind::Fresh,
                         .meeting_id = new_uuid_v4(),
                         .source = request.source,
                         .detected_app = request.detected_app};
}

MeetingIdentity scheduled_identity(std::string id, const IdentityRequest& request) {
  return MeetingIdentity{.kind = MeetingIdentity::Kind::Scheduled,
                         .meeting_id = std::move(id),
                         .source = request.source,
                         .detected_app = request.detected_app};
}

MeetingIdentity fresh_auto(const IdentityRequest& request) {
  auto identity = fresh_identity(request);
  log::info(kTarget, "Resolved meeting identity: fresh {} row {} bound=no mic={}", identity.source,
            identity.meeting_id, request.mic_rule_label);
  return identity;
}

// The best member of a mask, as the outlook names it.
std::optional<AppIndex> best_of(const recording::CallAppCatalogue& apps, AppSet mask) {
  return recording::detected_call_app(apps, mask);
}

} // namespace

bool in_start_window(const meetings::Meeting& row, double now) {
  return under_way(row, now) || std::abs(row.started_at - now) <= kNearWindow;
}

std::optional<PromotionCandidates>
promotion_candidates_for_start(database::DbPool& db, double now,
                               const settings::CalendarVisibilitySettings& visibility,
                               const IdentityRequest& request) {
  auto rows = meetings::fetch_promotion_candidates(db, now);
  if (!rows) {
    log::error(kTarget, "Failed to fetch promotion candidates: {}", rows.error().message);
    return std::nullopt;
  }
  PromotionCandidates out;
  for (auto& row : filter_candidates_by_platform(std::move(*rows), visibility)) {
    auto platforms = meeting_platforms(row);
    const bool passes = platforms.empty() || request.mic_check_off ||
                        std::ranges::any_of(platforms, [&](const std::string& platform) {
                          return std::ranges::find(request.mic_rule_platforms, platform) !=
                                 request.mic_rule_platforms.end();
                        });
    if (passes)
      out.kept.push_back(std::move(row));
    else
      out.mic_dropped.emplace_back(std::move(row), std::move(platforms));
  }
  return out;
}

std::optional<std::string> choose_promotion_candidate(std::span<const meetings::Meeting> rows,
                                                      double now) {
  const meetings::Meeting* in_progress = nullptr;
  const meetings::Meeting* near = nullptr;
  const meetings::Meeting* upcoming = nullptr;
  for (const auto& row : rows) {
    const double start = row.started_at;
    if (under_way(row, now) && (!in_progress || now - start < now - in_progress->started_at))
      in_progress = &row;
    if (std::abs(start - now) <= kNearWindow) {
      const double distance = std::abs(start - now);
      const double best = near ? std::abs(near->started_at - now) : 0;
      // On a tie, one about to start beats one that already began.
      if (!near || distance < best || (distance == best && start >= now && near->started_at < now))
        near = &row;
    }
    if (start >= now && start <= now + kNearWindow &&
        (!upcoming || start - now < upcoming->started_at - now))
      upcoming = &row;
  }
  if (!in_progress) return near ? std::optional(near->id) : std::nullopt;
  const bool stale = now - in_progress->started_at > kStaleStart;
  if (stale && upcoming) return upcoming->id;
  return in_progress->id;
}

std::vector<std::string> meeting_platforms(const meetings::Meeting& meeting) {
  std::vector<std::string> platforms;
  if (meeting.meeting_url)
    if (auto provider = calendar::detect_meeting_url(*meeting.meeting_url))
      platforms.emplace_back(*provider);
  if (meeting.conferencing_providers) {
    std::string_view rest = *meeting.conferencing_providers;
    while (true) {
      const auto comma = rest.find(',');
      const auto item = text::unicode_trim(rest.substr(0, comma));
      if (calendar::is_conferencing_provider(item)) platforms.emplace_back(item);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  std::ranges::sort(platforms);
  platforms.erase(std::unique(platforms.begin(), platforms.end()), platforms.end());
  return platforms;
}

MeetingIdentity resolve_identity_auto(database::DbPool& db, double now,
                                      const IdentityRequest& request,
                                      const settings::CalendarVisibilitySettings& visibility) {
  auto candidates = promotion_candidates_for_start(db, now, visibility, request);
  if (!candidates) return fresh_auto(request);
  for (const auto& [row, platforms] : candidates->mic_dropped)
    if (in_start_window(row, now))
      log::info(kTarget,
                "Resolved meeting identity: scheduled {} bound=no reason=mic link={} mic={}",
                row.id, fmt::join(platforms, ","), request.mic_rule_label);

  auto chosen = choose_promotion_candidate(candidates->kept, now);
  if (!chosen) return fresh_auto(request);
  const auto row = std::ranges::find(candidates->kept, *chosen, &meetings::Meeting::id);
  const auto platforms = meeting_platforms(*row);
  const std::string link = !platforms.empty() ? fmt::format("{}", fmt::join(platforms, ","))
                           : row->meeting_url ? "unrecognised"
                                              : "none";
  log::info(kTarget, "Resolved meeting identity: scheduled {} bound=yes link={} mic={}", *chosen,
            link, request.mic_rule_label);
  return scheduled_identity(std::move(*chosen), request);
}

MeetingIdentity resolve_meeting_identity(AppHandle& app, const IdentityRequest& request) {
  if (request.explicit_scheduled_id) {
    log::info(kTarget, "Resolved meeting identity: explicit join on scheduled meeting {}",
              *request.explicit_scheduled_id);
    return scheduled_identity(*request.explicit_scheduled_id, request);
  }
  if (request.fresh) {
    auto identity = fresh_identity(request);
    log::info(kTarget, "Resolved meeting identity: explicit fresh {} row {}", identity.source,
              identity.meeting_id);
    return identity;
  }
  auto state = app.state();
  if (!state || !state->db) return fresh_auto(request);
  settings::CalendarVisibilitySettings visibility;
  if (state->settings) visibility = state->settings->snapshot()->calendar.visibility;
  return resolve_identity_auto(*state->db, now_seconds(), request, visibility);
}

CallLink compute_call_link(const recording::CallAppCatalogue& apps, AppSet enabled,
                           StartOrigin origin, const AppHint& hint, AppSet mic_users,
                           bool auto_stop_enabled) {
  CallLink link = CallLink::none(origin);
  link.mic_users_at_start = mic_users;
  if (!auto_stop_enabled || std::holds_alternative<std::monostate>(hint)) return link;

  auto bind = [&](AppIndex app) {
    link.state = CallLink::State::Bound;
    link.app = app;
    link.present = true;
  };
  auto wait = [&](AppSet candidates) {
    link.state = CallLink::State::Waiting;
    link.apps = candidates;
  };

  if (const auto* app = std::get_if<AppIndex>(&hint)) {
    link.apps = session::app_bit(*app);
    if (mic_users & session::app_bit(*app))
      bind(*app);
    else
      wait(link.apps);
    return link;
  }

  const auto& platforms = std::get<std::vector<std::string>>(hint);
  const AppSet browsers = recording::browser_app_mask(apps, enabled);
  AppSet native = 0;
  bool unmatched_platform = platforms.empty();
  for (const auto& platform : platforms) {
    const AppSet matched = recording::apps_for_join_platform(enabled, platform);
    native |= matched;
    unmatched_platform = unmatched_platform || matched == 0;
  }
  link.apps = native;
  if (auto app = best_of(apps, native & mic_users)) {
    bind(*app);
  } else if (auto browser =
                 unmatched_platform ? best_of(apps, browsers & mic_users) : std::nullopt) {
    bind(*browser);
  } else {
    wait(native | browsers);
  }
  return link;
}

CallLink call_link_for_start(AppHandle& app, StartOrigin origin, const AppHint& hint) {
  const auto apps = recording::known_apps_snapshot(app);
  settings::Settings defaults;
  std::shared_ptr<const settings::Settings> current;
  if (auto state = app.state(); state && state->settings) current = state->settings->snapshot();
  const settings::Settings& settings = current ? *current : defaults;
  const AppSet enabled = recording::enabled_app_mask(*apps);
  const AppSet mic_users = recording::call_detection_hooks(app).mic_user_app_mask();
  return compute_call_link(*apps, enabled, origin, hint, mic_users, settings.auto_stop_enabled);
}

} // namespace vorma::app::engine
