#include "app/sync/status/refresh_status.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/sync_core.h"
#include "app/sync/real/sync_listener.h"
#include "app/sync/status/compute_status.h"
#include "app/sync/status/status_view.h"

namespace vorma::app::sync {

namespace {

std::optional<vorma::sync::GroupId> current_group(SyncCore& core) {
  auto engine = core.open_engine(false);
  if (!engine || !*engine || !(*engine)->db) return std::nullopt;
  return core.steps.current_group(*(*engine)->db);
}

void check_group(SyncCore& core, SyncListener& listener) {
  auto group = current_group(core);
  bool changed = false;
  {
    std::lock_guard lock(core.last_group_mutex);
    changed = group != core.last_group;
    core.last_group = group;
  }
  if (changed) listener.group_changed();
}

} // namespace

void StatusRefresh::run(SyncCore& core, bool force) {
  const auto listener = core.listener();
  if (!listener) return;
  std::lock_guard lock(core.last_status_mutex);
  if (!force && !core.last_status) return;
  const SyncStatus status = compute_status(core);
  check_group(core, *listener);
  const nlohmann::ordered_json view = status_view_json(status);
  // The view holds every field of the status, so equal texts are equal statuses.
  std::string text = view.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (core.last_status == text) return;
  // Delivering the event is the listener's; its failure must not stop the
  // status from counting as handed out.
  try {
    listener->status_changed(view);
  } catch (...) {
  }
  core.last_status = std::move(text);
}

} // namespace vorma::app::sync
