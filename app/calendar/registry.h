// The calendar part of the application state: one provider and live status
// per connected account, the overall status the front end sees as
// `calendar:status`, the cached operating-system permission, the polling
// task's slot and the per-connection locks.
//
// Lock order: an account's lock, then a connection's lock, then the map's
// lock, then an entry's status mutex, then the overall status mutex. No
// provider call and no database step runs under the map's lock, and no lock
// is held while a sign-in waits for the user's browser.
//
//   auto registry = load_calendar_registry(*state.db, store);
//   for (const ProviderEntry& entry : registry->list_providers()) ...
//   auto held = registry->lock_connection(id);   // reconnect and disconnect never overlap
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/calendar_error.h"
#include "app/calendar/provider.h"
#include "vorma-core/json.h"

namespace vorma::credentials {
class CredentialStore;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::calendar {

// One connection's live health.
struct ConnectionStatus {
  std::optional<double> last_synced_at;
  std::optional<double> last_reconciled_at; // the calendar list's last reconciliation
  std::optional<CalendarError> last_error;  // the kind's sentence
  bool replaced = false; // a newer provider serves the connection: drop this one's results
  ConnectionState state = ConnectionState::Connected;
};

struct ConnectionStatusCell {
  std::mutex mutex;
  ConnectionStatus status;
};

struct ProviderEntry {
  std::string id;
  std::string provider_kind; // "google", "microsoft"
  std::optional<std::string> account_label;
  std::shared_ptr<CalendarProvider> provider;
  std::shared_ptr<ConnectionStatusCell> status;
};

// The overall status, the payload of `calendar:status`.
struct CalendarStatus {
  bool polling = false;
  std::optional<double> last_synced_at;
  std::optional<CalendarError> last_error;
};

// {"polling", "lastSyncedAt", "lastError"}, in that order.
OrderedJson calendar_status_json(const CalendarStatus& status);

class ProviderRegistry {
public:
  explicit ProviderRegistry(std::shared_ptr<credentials::CredentialStore> store,
                            std::map<std::string, ProviderEntry, std::less<>> entries = {});

  // Copies of every entry (providers and statuses shared), ordered by id.
  std::vector<ProviderEntry> list_providers() const;
  std::optional<ProviderEntry> find_provider(std::string_view connection_id) const;
  // Inserts or replaces the entry under its id; gives the previous one.
  std::optional<ProviderEntry> register_provider(ProviderEntry entry);
  std::optional<ProviderEntry> remove_provider(std::string_view connection_id);
  std::size_t provider_count() const;
  // The entry of kind "eventKit": none in this build.
  std::shared_ptr<CalendarProvider> eventkit_provider() const;

  const std::shared_ptr<credentials::CredentialStore>& credential_store() const { return store_; }

  // The overall status under its mutex; `emit` runs under it too, so updates
  // are announced in the order they were made.
  template <class F> auto with_status(F&& f) {
    std::lock_guard lock(status_mutex_);
    return f(status_);
  }
  CalendarStatus status_snapshot() const;

  // The cached permission (unavailable until something stores another). The
  // permission check holds `permission_mutex()` across its whole run.
  CalendarPermission cached_permission() const;
  void store_permission(CalendarPermission permission);
  std::mutex& permission_mutex() { return permission_check_mutex_; }
  // Set once a calendar-store provider answered authorized.
  std::atomic<bool> authorization_remembered{false};
  // Set when the operating system granted calendar access on request.
  std::atomic<bool> os_access_granted{false};

  // The polling task's slot: null until a task started; the flag turns true
  // when that task ends.
  struct PollingSlot {
    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  PollingSlot& polling_slot() { return polling_; }

  // Holds the connection's lock until the guard goes.
  std::unique_lock<std::mutex> lock_connection(std::string_view connection_id);
  // Holds the lock of one provider account (kind and account id) until the
  // guard goes: two sign-ins of one account decide in turn whether it is
  // connected already, so the second reconnects what the first made.
  std::unique_lock<std::mutex> lock_account(std::string_view kind_name,
                                            std::string_view account_id);

  // Signals every sign-in waiting for the browser to give up, and every later
  // one to fail before the browser opens. Called once the program quits.
  void cancel_sign_ins() { sign_ins_.request_stop(); }
  std::stop_token sign_in_stop() const { return sign_ins_.get_token(); }

private:
  std::shared_ptr<credentials::CredentialStore> store_;
  mutable std::shared_mutex map_mutex_;
  std::map<std::string, ProviderEntry, std::less<>> entries_;
  mutable std::mutex status_mutex_;
  CalendarStatus status_;
  mutable std::mutex permission_mutex_;
  CalendarPermission permission_ = CalendarPermission::Unavailable;
  std::mutex permission_check_mutex_;
  PollingSlot polling_;
  std::mutex locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> connection_locks_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> account_locks_;
  std::stop_source sign_ins_;
};

// Reads every `calendar_connection` row (oldest first) and registers a
// provider for each of a kind this build serves. Never fails: problems are
// logged and leave entries out.
std::shared_ptr<ProviderRegistry>
load_calendar_registry(database::DbPool& db, std::shared_ptr<credentials::CredentialStore> store);

struct ProviderKind;
// The kind a stored `providerKind` names, or null (`parse_provider_kind`).
using ProviderKindLookup = std::function<const ProviderKind*(std::string_view)>;
// The same over another lookup of kinds (tests give kinds with providers of
// their own).
std::shared_ptr<ProviderRegistry>
load_calendar_registry(database::DbPool& db, std::shared_ptr<credentials::CredentialStore> store,
                       const ProviderKindLookup& kinds);

} // namespace vorma::app::calendar
