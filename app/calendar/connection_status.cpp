/*
 * Keeps the health of each account, the overall calendar status and the calendar permission, and
 * tells the windows about them. A failure of one account enters through update_connection_status,
 * which changes the account, the overall error and, if the state moves, the stored row; a failure
 * tied to no entry goes through set_connection_state. publish_connection_status rebuilds the
 * overall view from the registered accounts. The permission check compares a fresh answer with the
 * cached one and sends only changes.
 */
#include "app/calendar/connection_status.h"

#include <cmath>
#include <exception>

#include "app/calendar/calendar_connections.h"
#include "app/database/invalidation.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar";
constexpr std::string_view kStatusTarget = "vorma_app::calendar::connection_status";
constexpr std::string_view kPermissionTarget = "vorma_app::calendar::permission";

// Stores the state in the connection's row; a failure only warns, the state in
// memory stands either way.
void persist_state(database::DbPool& db, std::string_view connection_id, ConnectionState state) {
  std::string failure;
  try {
    if (auto stored = update_connection_status_row(db, connection_id, connection_state_name(state));
        !stored)
      failure = stored.error().message;
  } catch (const std::exception& e) {
    failure = fmt::format("status task panicked: {}", e.what());
  }
  if (!failure.empty())
    log::warn(kStatusTarget, "Calendar: failed to persist connection status: {}", failure);
}

} // namespace

void emit_calendar_status(AppHandle& app, const CalendarStatus& status) {
  (void)database::emit_to_windows(app, "calendar:status", calendar_status_json(status));
}

// The detail is for the log only; the status and the returned text both come from the kind, so
// callers can pass raw error texts without showing them to the user.
std::string set_connection_state(ProviderRegistry& registry, AppHandle& app, CalendarErrorKind kind,
                                 std::string_view detail) {
  log::error(kTarget, "Calendar {}: {}", calendar_error_log_name(kind), detail);
  CalendarError error = calendar_error_from_kind(kind);
  registry.with_status([&](CalendarStatus& status) {
    status.last_error = error;
    // Sent from inside the callback, so the windows get exactly the status that was just written.
    emit_calendar_status(app, status);
  });
  // The status above took a copy, so the message can be moved out here.
  return std::move(error.message);
}

// Each account's lock is released before the overall status is touched. With accounts synced at
// 100 and 250 the result is 250; an account that was never synced is passed over.
void publish_connection_status(ProviderRegistry& registry, AppHandle& app) {
  std::optional<double> latest;
  std::optional<CalendarError> error;
  for (const ProviderEntry& entry : registry.list_providers()) {
    std::lock_guard lock(entry.status->mutex);
    const ConnectionStatus& status = entry.status->status;
    // fmax keeps the number when one side is NaN, so NaN never replaces a time.
    if (status.last_synced_at)
      latest = latest ? std::fmax(*latest, *status.last_synced_at) : *status.last_synced_at;
    // The last account in the list that has an error wins, and a healthy one after it does not
    // clear it: if a and b have errors and c has none, b's is shown.
    if (status.last_error) error = status.last_error;
  }
  registry.with_status([&](CalendarStatus& status) {
    // Assigned even when empty, so disconnecting the last account clears an old time and error.
    status.last_synced_at = latest;
    status.last_error = std::move(error);
    emit_calendar_status(app, status);
  });
}

void update_connection_status(ProviderRegistry& registry, const ProviderEntry& entry,
                              database::DbPool& db, const CalendarError& error) {
  const std::string_view kind_name = calendar_error_log_name(error.kind);
  // Held while the state is stored, so two failures of one connection are
  // applied, and written, one after the other.
  std::lock_guard lock(entry.status->mutex);
  ConnectionStatus& status = entry.status->status;
  // Checked under the same mutex the disconnect sets it with, so an error is either recorded
  // before the account goes or dropped here; it cannot reach the overall status or the row
  // afterwards.
  if (status.replaced) {
    log::debug(kStatusTarget, "Calendar [{}/{}] {} from a replaced provider, dropped: {}",
               entry.provider_kind, entry.id, kind_name, error.message);
    return;
  }
  log::error(kStatusTarget, "Calendar [{}/{}] {}: {}", entry.provider_kind, entry.id, kind_name,
             error.message);
  const CalendarError shown = calendar_error_from_kind(error.kind);
  status.last_error = shown;
  // Runs with the account's mutex still held, so code that needs both must take them in this
  // order. No event is sent from here; the new error reaches the windows with the next status that
  // is emitted.
  registry.with_status([&](CalendarStatus& overall) { overall.last_error = shown; });

  // Such an account shows the error but keeps its state, in memory and in its row.
  if (entry.provider_kind == "eventKit") return;
  const std::optional<ConnectionState> next = state_after_error(error.kind);
  // Some kinds lead to no state change, and an account already in the resulting state is not
  // written again, so repeated failures cost one write.
  if (!next || *next == status.state) return;
  status.state = *next;
  persist_state(db, entry.id, *next);
}

// Remembers a granted permission across calls: after one Authorized answer, a later answer that is
// neither Authorized nor Denied still yields Authorized. The flag is read and written in separate
// steps; check_calendar_permission holds the permission mutex around them.
CalendarPermission eventkit_permission_state(ProviderRegistry& registry) {
  const std::shared_ptr<CalendarProvider> provider = registry.eventkit_provider();
  if (!provider) return CalendarPermission::Denied;
  CalendarPermission answer = CalendarPermission::Denied;
  try {
    answer = provider->permission_status();
  } catch (const std::exception& e) {
    log::warn(kPermissionTarget, "Calendar permission query failed: {}", e.what());
  }
  // Once authorized, only an explicit denial takes the permission back.
  if (registry.authorization_remembered.load()) {
    if (answer == CalendarPermission::Denied) {
      registry.authorization_remembered.store(false);
      return CalendarPermission::Denied;
    }
    return CalendarPermission::Authorized;
  }
  if (answer == CalendarPermission::Authorized) registry.authorization_remembered.store(true);
  return answer;
}

void check_calendar_permission(ProviderRegistry& registry, AppHandle& app) {
  // Declared outside the block because the event is sent after the mutex has been released.
  CalendarPermission permission;
  {
    // Checks never overlap, so each change is announced once.
    std::lock_guard lock(registry.permission_mutex());
    // Without an operating-system calendar the answer is Unavailable, not the Denied that
    // eventkit_permission_state would give, so removing that account is not announced as a
    // refusal.
    permission = registry.eventkit_provider() ? eventkit_permission_state(registry)
                                              : CalendarPermission::Unavailable;
    if (permission == registry.cached_permission()) return;
    registry.store_permission(permission);
    log::info(kPermissionTarget, "Calendar permission state → {}",
              calendar_permission_log_name(permission));
  }
  (void)database::emit_to_windows(app, "calendar:permission",
                                  OrderedJson(calendar_permission_name(permission)));
}

} // namespace vorma::app::calendar
