#include "app/engine/import/import_guard.h"

#include <exception>

#include "app/engine/engine_event_json.h"
#include "app/engine/import/import_types.h"
#include "app/engine/import/session.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"

namespace vorma::app::engine {

void clear_active_import(AppHandle& app) {
  app.managed_or_make<ActiveImportSlot>()->lock()->reset();
}

std::shared_ptr<std::atomic<bool>> set_active_import(AppHandle& app, std::string meeting_id) {
  ActiveImport active{.meeting_id = std::move(meeting_id)};
  auto cancel = active.cancel;
  *app.managed_or_make<ActiveImportSlot>()->lock() = std::move(active);
  return cancel;
}

void announce_active_import(AppHandle& app, const ImportAnnouncement& announced) {
  auto held = app.managed_or_make<ActiveImportSlot>()->lock();
  if (*held) (*held)->announced = announced;
}

void release_session_slot(AppHandle& app) {
  if (auto state = app.state(); state && state->session) session::reset_session(*state->session);
}

vorma::engine::EngineEvent import_stopped(std::string_view meeting_id, bool discarded) {
  vorma::engine::SessionStopped stopped;
  stopped.meeting_id = std::string(meeting_id);
  stopped.discarded = discarded;
  stopped.is_import = true;
  return stopped;
}

ImportSessionGuard::ImportSessionGuard(AppHandle& app)
    : app_(app), exceptions_at_start_(std::uncaught_exceptions()) {}

ImportSessionGuard::~ImportSessionGuard() {
  if (!armed_) return;
  clear_active_import(app_);
  release_session_slot(app_);
  if (std::uncaught_exceptions() <= exceptions_at_start_) return;
  emit_import_error(app_, kImportStoppedUnexpectedly);
  if (meeting_id_) host_emit_event(app_, import_stopped(*meeting_id_, /*discarded=*/false));
}

} // namespace vorma::app::engine
