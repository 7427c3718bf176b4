// The sync engine: this desktop's keys and device id, the library, the
// mailbox client, the three sync folders and the device's clock (under the
// engine lock). At most one exists per run; `EngineSlot` opens it on first
// use and keeps it, so status, the scheduler and the commands share it.
// Opening with `create` (turning sync on, joining a group) makes the device
// secret in the credential store on first use; without it nothing is made
// and a device without a secret has no engine.
//
//   EngineSlot engines(setup);
//   auto engine = engines.open(false);
//   if (!engine) return engine.error();        // a text
//   if (!*engine) return nothing_to_do();       // sync was never turned on here
//   auto clock = (*engine)->lock();             // the engine lock
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/engine/applier/collected_changesets.h"
#include "app/sync/engine/collect/collector_state.h"
#include "app/sync/engine/limits.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::credentials {
class CredentialStore;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::sync {

class Mailbox;
class SyncListener;

// This desktop's sync identity in memory: its public keys and signing pair,
// and the secret of its age X25519 identity (wiped when it goes).
struct SyncIdentity {
  vorma::sync::DeviceKeys keys;
  vorma::sync::Key32 age_secret{};

  SyncIdentity() = default;
  SyncIdentity(const SyncIdentity&) = delete;
  SyncIdentity& operator=(const SyncIdentity&) = delete;
  ~SyncIdentity();
};

struct SyncEngine {
  std::filesystem::path outgoing_dir; // <data>/sync/outgoing, made when the engine opens
  std::filesystem::path backups_dir;  // <data>/sync/backups
  std::filesystem::path incoming_dir; // <data>/sync/incoming
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<const SyncIdentity> identity;
  std::shared_ptr<Mailbox> mailbox;
  vorma::sync::DeviceId device_id;

  // The engine lock: held by a whole tick and by the group commands.
  std::mutex clock_mutex;
  vorma::sync::Hlc clock; // its node is always the device id
  SyncLimits limits;
  // The last time queued marks without a group were checked (Unix ms).
  std::mutex marks_check_mutex;
  std::optional<std::uint64_t> marks_checked_at;
  // Set by the first applier pass, the one that retries "newer_schema:" holds.
  std::atomic<bool> applied_once{false};
  // The application's callbacks (the phone importer among them); null until attached.
  std::atomic<std::shared_ptr<SyncListener>> host;
  // Collection's holds, back-offs and last roster check, and its lifecycle hooks.
  CollectorState collector;
  // Change sets collection has just stored, read ahead for the applier.
  CollectedChangesets collected;
  // The stored roster as last verified: ticks and status read it often, it changes rarely.
  RosterMemo roster_memo;

  const vorma::sync::DeviceKeys& keys() const { return identity->keys; }
  // The engine lock, a guard over `clock`.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(clock_mutex); }
};

struct EngineSetup {
  std::filesystem::path data_dir;
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<credentials::CredentialStore> credentials;
  SyncEndpoint endpoint;
  // Makes the process's one mailbox client; empty: the HTTP client of the endpoint.
  std::function<std::expected<std::shared_ptr<Mailbox>, std::string>()> make_mailbox;
  // What collection calls of the group lifecycle, given to every engine opened.
  CollectorHooks collector_hooks{};
};

class EngineSlot {
public:
  explicit EngineSlot(EngineSetup setup);
  ~EngineSlot();

  // The cached engine; none while the device has no secret and `create` is
  // false; or the failure's text ("sync: read device key: …", "sync: stored
  // device key unreadable: …", "sync: write device key: …", "sync: create
  // outgoing dir failed: …", "sync: bad stored hlc: …", "sync network error: …").
  std::expected<std::shared_ptr<SyncEngine>, std::string> open(bool create);
  // The engine when one is open; null otherwise.
  std::shared_ptr<SyncEngine> current() const;
  // Drops the cached engine (leaving); the next open builds a fresh one.
  void forget();
  // Leaving: drops the cached engine, answers later opens without `create`
  // with none at once, and deletes the device secret ("sync: delete device
  // key: …"); the next turn-on makes a new one, and so a new device id.
  std::expected<void, std::string> forget_secret();
  // The process's one mailbox client, made on first use.
  std::expected<std::shared_ptr<Mailbox>, std::string> mailbox();

  const EngineSetup& setup() const { return setup_; }

private:
  EngineSetup setup_;
  mutable std::mutex slot_mutex_;
  std::shared_ptr<SyncEngine> engine_;
  std::atomic<bool> no_secret_{false};
  std::mutex mailbox_mutex_;
  std::shared_ptr<Mailbox> mailbox_;
};

// The credential store's service of the device secret: "vorma-production-sync".
std::string sync_service_name();

// `base`, '-' and `suffix` when a suffix is given; otherwise `base`.
std::string dash_join(std::string_view base, std::optional<std::string_view> suffix);

// <data>/sync/incoming, where staged phone recordings wait.
std::filesystem::path incoming_dir(const std::filesystem::path& data_dir);

// The wall clock (CLOCK_REALTIME) in Unix milliseconds; 0 before 1970.
std::uint64_t now_ms();

// A time since the Unix epoch in milliseconds; 0 for a time before 1970.
std::uint64_t unix_ms(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace vorma::app::sync
