/*
 * Answers the calendar permission commands out of the registry's cached permission and, once
 * access is granted, syncs the `eventKit` connections. Each command first resolves its state from
 * the call and returns early if that fails. Work that may wait runs through `run_blocking`, and
 * the command answers only after it has come back. A request for access passes through a fixed
 * order: ask the provider, record the grant, re-check the permission, sync, then read the cache.
 */
#include "app/calendar/permission_commands.h"

#include <exception>
#include <string>
#include <utility>

#include "app/calendar/connection_status.h"
#include "app/calendar/internal/command_state.h"
#include "app/calendar/reconcile.h"
#include "app/calendar/sync.h"
#include "app/frame/blocking.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

using internal::calendar_registry;
using internal::calendar_services;

constexpr std::string_view kPermissionTarget = "vorma_app::calendar::permission";
constexpr std::string_view kSyncNowTarget = "vorma_app::calendar::sync_now";

// The name is a view, so it is copied into a string that the JSON value can own.
OrderedJson permission_json(CalendarPermission permission) {
  return OrderedJson(std::string(calendar_permission_name(permission)));
}

} // namespace

CommandResult calendar_get_permission_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto registry, calendar_registry(call));
  return permission_json(registry->cached_permission());
}

CommandResult calendar_recheck_permission_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto registry, calendar_registry(call));
  // The calendar store may be asked: the blocking pool does that.
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [&app, registry]() -> Status {
    check_calendar_permission(*registry, app);
    return {};
  }));
  return OrderedJson();
}

void sync_calendar_store_connections(AppHandle& app, ProviderRegistry& registry,
                                     database::DbPool& db) {
  for (const ProviderEntry& entry : registry.list_providers()) {
    if (entry.provider_kind != "eventKit") continue;
    // Read again for each connection, so a setting changed during a long sync applies from the
    // next connection on.
    const settings::CalendarSettings settings = current_calendar_settings(app);
    std::vector<std::string> removed;
    // A failed refresh leaves `removed` empty and is only logged; the sync below runs either way.
    if (auto pruned = reconcile_connection(registry, entry.id, db); pruned)
      removed = std::move(*pruned);
    else
      log::debug(kSyncNowTarget, "Calendar [{}]: calendar list refresh before sync failed ({}): {}",
                 entry.id, calendar_error_log_name(pruned.error().kind), pruned.error().message);
    CalendarUpsertOutcome outcome = sync_connection(registry, entry.id, db, settings);
    // The refresh's removals follow the sync's own.
    outcome.deleted_meeting_ids.insert(outcome.deleted_meeting_ids.end(), removed.begin(),
                                       removed.end());
    // Reported inside the loop, so one connection's changes go out before the next one starts,
    // unlike a poll cycle, which gathers them all into one report.
    report_sync_outcome(registry, outcome, app);
  }
}

CommandResult calendar_request_access_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto services, calendar_services(call));
  ProviderRegistry& registry = *services.registry;
  const std::shared_ptr<CalendarProvider> provider = registry.eventkit_provider();
  if (!provider) return fail(std::string(calendar_error_message(CalendarErrorKind::Unavailable)));

  AppHandle& app = call.app();
  auto answer = run_blocking<CalendarPermission>(
      app, [provider]() -> Result<CalendarPermission> { return provider->request_permission(); });
  if (!answer) {
    log::error(kPermissionTarget, "Calendar access request join error: {}", answer.error().message);
    return fail(std::string(calendar_error_message(CalendarErrorKind::Unexpected)));
  }
  const bool granted = *answer == CalendarPermission::Authorized;
  // Only a grant writes the flag; any other answer leaves it as it was.
  if (granted) registry.os_access_granted.store(true);

  VORMA_TRY(run_blocking(app, [&app, services, granted]() -> Status {
    check_calendar_permission(*services.registry, app);
    // Its failures end up in the connections' status, never here.
    if (granted) sync_calendar_store_connections(app, *services.registry, *services.db);
    return {};
  }));
  // This is what the re-check cached, not the provider's direct answer, so the two can differ.
  return permission_json(registry.cached_permission());
}

} // namespace vorma::app::calendar
