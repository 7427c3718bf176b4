/*
 * Turns stored connection rows into live provider entries and keeps them in a map ordered by
 * connection id. Loading resolves each row's kind, builds its provider and seeds a status cell
 * from the row. Lookups copy entries out under a shared lock; the copies share provider and status
 * with the map, so callers can use them after the lock is gone. The overall status, the cached
 * permission and the lock tables each have their own mutex, apart from the map's.
 */
#include "app/calendar/registry.h"

#include <utility>

#include "app/calendar/calendar_connections.h"
#include "app/calendar/provider_kind.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar";
constexpr std::string_view kRegistryTarget = "vorma_app::calendar::registry";

// The entry of one stored connection, or none when this build cannot serve it
// (each reason logged).
std::optional<ProviderEntry>
entry_for_row(const CalendarConnection& row, const ProviderKindLookup& kinds,
              const std::shared_ptr<credentials::CredentialStore>& store) {
  // A null kind is an expected case and logged as information, while a provider that fails to
  // build is logged as an error. Either way only this row is left out.
  const ProviderKind* kind = kinds(row.provider_kind);
  if (!kind) {
    log::info(kTarget, "Calendar: skipping connection {} ({}) — no runtime provider on this build",
              row.id, row.provider_kind);
    return std::nullopt;
  }
  auto provider = kind->instantiate(row.id, store);
  if (!provider) {
    log::error(kRegistryTarget, "Calendar: failed to instantiate {} provider for {}: {}",
               kind->name, row.id, provider.error().message);
    return std::nullopt;
  }
  // Sync time and state continue from the row. The last error and reconciliation time start empty,
  // because the cell is new with each load.
  auto status = std::make_shared<ConnectionStatusCell>();
  status->status.last_synced_at = row.last_synced_at;
  status->status.state = parse_connection_state(row.status);
  return ProviderEntry{.id = row.id,
                       .provider_kind = row.provider_kind,
                       .account_label = row.account_label,
                       .provider = std::move(*provider),
                       .status = std::move(status)};
}

using LockTable = std::map<std::string, std::shared_ptr<std::mutex>, std::less<>>;

// The table's mutex for `key`, made on first use; the caller holds the
// table's own mutex.
std::shared_ptr<std::mutex> lock_of(LockTable& table, std::string_view key) {
  // The table's transparent comparison finds a `string_view` without building a string; one is
  // made only when the key is new.
  auto it = table.find(key);
  if (it == table.end()) it = table.emplace(std::string(key), std::make_shared<std::mutex>()).first;
  return it->second;
}

} // namespace

OrderedJson calendar_status_json(const CalendarStatus& status) {
  OrderedJson json = OrderedJson::object();
  json["polling"] = status.polling;
  json["lastSyncedAt"] = optional_json(status.last_synced_at);
  json["lastError"] = optional_calendar_error_json(status.last_error);
  return json;
}

ProviderRegistry::ProviderRegistry(std::shared_ptr<credentials::CredentialStore> store,
                                   std::map<std::string, ProviderEntry, std::less<>> entries)
    : store_(std::move(store)), entries_(std::move(entries)) {}

std::vector<ProviderEntry> ProviderRegistry::list_providers() const {
  std::shared_lock lock(map_mutex_);
  std::vector<ProviderEntry> copies;
  copies.reserve(entries_.size());
  for (const auto& [id, entry] : entries_)
    copies.push_back(entry);
  return copies;
}

std::optional<ProviderEntry> ProviderRegistry::find_provider(std::string_view connection_id) const {
  std::shared_lock lock(map_mutex_);
  auto it = entries_.find(connection_id);
  if (it == entries_.end()) return std::nullopt;
  // The copy is made before the shared lock is released, so a concurrent replacement cannot change
  // the entry halfway through.
  return it->second;
}

std::optional<ProviderEntry> ProviderRegistry::register_provider(ProviderEntry entry) {
  std::optional<ProviderEntry> replaced;
  {
    std::unique_lock lock(map_mutex_);
    // The id is copied first because `entry` is moved from below. On a replacement the map keeps
    // its key and the old entry is swapped out whole.
    std::string id = entry.id;
    if (auto it = entries_.find(id); it != entries_.end())
      replaced = std::exchange(it->second, std::move(entry));
    else
      entries_.emplace(std::move(id), std::move(entry));
  }
  // Handing the old entry back lets the caller mark its status, and keeps its provider from being
  // destroyed under the map's lock.
  return replaced;
}

std::optional<ProviderEntry> ProviderRegistry::remove_provider(std::string_view connection_id) {
  std::unique_lock lock(map_mutex_);
  auto it = entries_.find(connection_id);
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase, so the provider lives on in the result and is not torn down while
  // the map is locked.
  ProviderEntry removed = std::move(it->second);
  entries_.erase(it);
  return removed;
}

std::size_t ProviderRegistry::provider_count() const {
  std::shared_lock lock(map_mutex_);
  return entries_.size();
}

// Scans in id order and gives the first match, or null when no entry has this kind.
std::shared_ptr<CalendarProvider> ProviderRegistry::eventkit_provider() const {
  std::shared_lock lock(map_mutex_);
  for (const auto& [id, entry] : entries_)
    if (entry.provider_kind == "eventKit") return entry.provider;
  return nullptr;
}

CalendarStatus ProviderRegistry::status_snapshot() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

CalendarPermission ProviderRegistry::cached_permission() const {
  std::lock_guard lock(permission_mutex_);
  return permission_;
}

void ProviderRegistry::store_permission(CalendarPermission permission) {
  // This mutex guards only the value. The one `permission_mutex()` gives out is a different one,
  // so a check that holds that one can still store its result here.
  std::lock_guard lock(permission_mutex_);
  permission_ = permission;
}

// Blocks until the connection is free. A thread that already holds this guard must not ask again,
// since the mutex is not recursive.
std::unique_lock<std::mutex> ProviderRegistry::lock_connection(std::string_view connection_id) {
  std::shared_ptr<std::mutex> held;
  {
    std::lock_guard lock(locks_mutex_);
    held = lock_of(connection_locks_, connection_id);
  }
  // The table's mutex is released before the wait. Lock entries are never
  // removed, so the mutex outlives every guard the registry hands out.
  return std::unique_lock<std::mutex>(*held);
}

std::unique_lock<std::mutex> ProviderRegistry::lock_account(std::string_view kind_name,
                                                            std::string_view account_id) {
  // Account locks have their own table, so an account key never shares a mutex with a connection
  // id. Kind "google" and account "g-1" give the key "google", a newline, then "g-1".
  std::shared_ptr<std::mutex> held;
  {
    std::lock_guard lock(locks_mutex_);
    // The separator cannot occur in a kind name.
    held = lock_of(account_locks_, std::string(kind_name) + '\n' + std::string(account_id));
  }
  return std::unique_lock<std::mutex>(*held);
}

std::shared_ptr<ProviderRegistry>
load_calendar_registry(database::DbPool& db, std::shared_ptr<credentials::CredentialStore> store) {
  return load_calendar_registry(db, std::move(store), parse_provider_kind);
}

std::shared_ptr<ProviderRegistry>
load_calendar_registry(database::DbPool& db, std::shared_ptr<credentials::CredentialStore> store,
                       const ProviderKindLookup& kinds) {
  std::map<std::string, ProviderEntry, std::less<>> entries;
  auto rows = list_calendar_connections(db);
  // A failed read still yields a registry, only an empty one, so callers need no error path.
  if (!rows) {
    log::error(kTarget, "Calendar: failed to load connections from DB: {}", rows.error().message);
  } else {
    for (const CalendarConnection& row : *rows) {
      // The store is passed by reference here and moved into the registry only after the loop,
      // because each row's provider needs it.
      if (auto entry = entry_for_row(row, kinds, store))
        entries.insert_or_assign(row.id, std::move(*entry));
    }
  }
  return std::make_shared<ProviderRegistry>(std::move(store), std::move(entries));
}

} // namespace vorma::app::calendar
