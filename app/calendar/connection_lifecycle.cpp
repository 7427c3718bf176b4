/*
 * Ends calendar accounts and lists the ones still connected. A disconnect runs in two halves:
 * under the connection's lock the entry leaves the registry, its shared status is marked as
 * replaced, and tokens and row are deleted; after the lock is released the result is announced to
 * the windows. The listing copies each entry's live status under that entry's own mutex and turns
 * the copies into JSON.
 */
#include "app/calendar/connection_lifecycle.h"

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "app/calendar/calendar_connections.h"
#include "app/calendar/connection_status.h"
#include "app/database/invalidation.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::connection_lifecycle";

OrderedJson optional_number(const std::optional<double>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// The provider forgets its tokens, then the row goes. Either step may throw;
// the detail says which kind of failure it was, for the log.
Result<DisconnectOutcome> forget_and_delete(const std::optional<ProviderEntry>& removed,
                                            database::DbPool& db,
                                            const std::string& connection_id) {
  // Empty when the account had no registry entry, for instance because another disconnect got
  // there first. The row is still deleted below, so a connection that is stored but not registered
  // can be removed too.
  if (removed) {
    try {
      removed->provider->forget_credentials();
    } catch (const std::exception& e) {
      log::warn(kTarget, "Calendar [{}/{}]: provider disconnect returned {}, proceeding",
                removed->provider_kind, removed->id, e.what());
    }
  }
  // A thrown exception becomes a failed result here, so the caller has one failure path and always
  // gets to release the lock and record the error.
  try {
    auto deleted = delete_calendar_connection(db, connection_id);
    if (!deleted) return fail("delete: {}", deleted.error().message);
    return deleted;
  } catch (const std::exception& e) {
    return fail("delete task panicked: {}", e.what());
  }
}

void announce_disconnect(AppHandle& app, ProviderRegistry& registry,
                         const DisconnectOutcome& outcome) {
  // This and the next call read the registry, so they must run after the entry has been removed;
  // otherwise the departed account would still count towards the permission and the overall
  // status.
  check_calendar_permission(registry, app);
  publish_connection_status(registry, app);
  if (outcome.promoted > 0)
    database::emit_db_invalidated(app, {database::DbDomain::Upcoming, database::DbDomain::Meetings,
                                        database::DbDomain::MeetingChrome});
  else
    database::emit_db_invalidated(app, {database::DbDomain::Upcoming});
  for (const std::string& id : outcome.deleted_meeting_ids)
    database::emit_meeting_gone(app, id);
}

// Fails while no registry is set, so a disconnect changes nothing that early. The list command
// treats the same case as an empty list instead.
Result<std::shared_ptr<ProviderRegistry>> registry_of(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->calendars)
    return fail("Calendar accounts are not available until start-up has finished");
  return state->calendars;
}

} // namespace

OrderedJson connection_list_item_json(const ConnectionListItem& item) {
  OrderedJson out;
  out["id"] = item.id;
  out["providerKind"] = item.provider_kind;
  out["accountLabel"] =
      item.account_label ? OrderedJson(*item.account_label) : OrderedJson(nullptr);
  out["state"] = connection_state_name(item.state);
  out["lastSyncedAt"] = optional_number(item.last_synced_at);
  out["lastError"] = optional_calendar_error_json(item.last_error);
  return out;
}

std::vector<ConnectionListItem> list_connections_payload(const ProviderRegistry& registry) {
  // The registry hands its entries out in id order (byte order), the order
  // the list promises.
  std::vector<ConnectionListItem> items;
  for (const ProviderEntry& entry : registry.list_providers()) {
    ConnectionListItem item;
    item.id = entry.id;
    item.provider_kind = entry.provider_kind;
    item.account_label = entry.account_label;
    {
      // The status object is shared with whoever reports a sync, so the three fields are copied
      // under one lock and belong to the same moment.
      std::lock_guard lock(entry.status->mutex);
      const ConnectionStatus& status = entry.status->status;
      item.state = status.state;
      item.last_synced_at = status.last_synced_at;
      item.last_error = status.last_error;
    }
    items.push_back(std::move(item));
  }
  return items;
}

Status disconnect_calendar_connection(AppHandle& app, ProviderRegistry& registry,
                                      std::shared_ptr<database::DbPool> db,
                                      const std::string& connection_id) {
  // A reconnect of this account holds the same lock, so the two never overlap.
  std::unique_lock held = registry.lock_connection(connection_id);
  // Taking the entry out first means a second disconnect waiting on the lock finds nothing here
  // and does not purge the tokens again. The entry is not put back if the delete fails later.
  std::optional<ProviderEntry> removed = registry.remove_provider(connection_id);
  if (removed) {
    // A sync of this account still in flight must not report into the
    // status of an account that is gone.
    std::lock_guard lock(removed->status->mutex);
    // update_connection_status reads this flag under the same mutex and drops the late error.
    removed->status->status.replaced = true;
  }
  Result<DisconnectOutcome> outcome = forget_and_delete(removed, *db, connection_id);
  // Worked out now because the entry is given up on the next line.
  const bool was_eventkit = removed && removed->provider_kind == "eventKit";
  // This call's hold on the old provider and status ends before the lock does, so a waiting
  // reconnect does not start while it lasts.
  removed.reset();
  held.unlock();

  // The detail goes to the log only; the caller gets the general sentence for the kind. None of
  // the announcements below are made.
  if (!outcome)
    return fail(set_connection_state(registry, app, CalendarErrorKind::Unexpected,
                                     outcome.error().message));
  if (was_eventkit) registry.os_access_granted.store(false);
  announce_disconnect(app, registry, *outcome);
  return {};
}

CommandResult calendar_disconnect_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto connection_id, call.arg<std::string>("connectionId"));
  VORMA_ASSIGN_OR_RETURN(auto registry, registry_of(call));
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  VORMA_TRY(disconnect_calendar_connection(call.app(), *registry, std::move(db), connection_id));
  return OrderedJson(nullptr);
}

CommandResult calendar_list_connections_command(CommandContext& call) {
  OrderedJson out = OrderedJson::array();
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->calendars) return out;
  for (const ConnectionListItem& item : list_connections_payload(*state->calendars))
    out.push_back(connection_list_item_json(item));
  return out;
}

CommandResult calendar_connect_apple_command(CommandContext&) {
  return fail("Apple Calendar isn't available in this build");
}

} // namespace vorma::app::calendar
