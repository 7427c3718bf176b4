#include "app/session/session.h"

#include "vorma-core/log.h"

namespace vorma::app::session {

namespace {
constexpr std::string_view kTarget = "vorma_app::session";
} // namespace

AppMode SessionRegistry::app_mode_flag() const {
  std::lock_guard lock(app_mode_mutex_);
  return app_mode_;
}

void SessionRegistry::set_app_mode_flag(bool app) {
  std::lock_guard lock(app_mode_mutex_);
  app_mode_ = app ? AppMode::App : AppMode::Onboarding;
}

void reset_session(SessionRegistry& registry) {
  auto session = registry.lock_session();
  reset_session_state(*session);
}

std::optional<std::string> active_meeting_id(SessionRegistry& registry) {
  auto session = registry.lock_session();
  return session->meeting_id;
}

bool session_active_or_starting(SessionRegistry& registry) {
  auto session = registry.lock_session();
  return active_or_starting(*session);
}

bool begin_session_if_idle(SessionRegistry& registry, StartRequest request,
                           StartProvenance provenance,
                           std::optional<std::uint64_t> park_generation) {
  auto session = registry.lock_session();
  return begin_if_idle(*session, std::move(request), std::move(provenance), park_generation);
}

void clear_reclassify_pick(SessionRegistry& registry) {
  auto session = registry.lock_session();
  session->reclassify_app.reset();
}

bool end_live_session(SessionRegistry& registry, std::uint64_t generation) {
  bool stopped = false;
  {
    auto session = registry.lock_session();
    stopped = stop_live(*session, generation);
  }
  if (!stopped)
    log::info(kTarget, "Scoped stop: no live session at the requested generation — no-op");
  return stopped;
}

std::optional<std::uint64_t> park_if_session_unchanged(SessionRegistry& registry,
                                                       PendingStart start,
                                                       std::uint64_t seen_generation) {
  auto session = registry.lock_session();
  if (active_or_starting(*session) || session->generation != seen_generation) return std::nullopt;
  return registry.pending().set_pending_start(std::move(start));
}

std::optional<std::uint64_t> stage_restart_recovery(SessionRegistry& registry,
                                                    std::string meeting_id) {
  return registry.pending().set_pending_start(
      PendingResume{std::move(meeting_id), std::nullopt, /*keep_armed=*/true});
}

} // namespace vorma::app::session
