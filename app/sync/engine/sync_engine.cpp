#include "app/sync/engine/sync_engine.h"

#include <sodium.h>

#include <ctime>
#include <system_error>

#include "app/database/pool.h"
#include "app/sync/backup/presync_backup.h"
#include "app/sync/engine/desktop_secret.h"
#include "app/sync/engine/marks_check.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/stored_clock.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/store/sync_db_error.h"
#include "platform/credentials/credentials.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::string_view kEnvironment = "production";
// The instance suffix that also names the data directory; this build has none.
constexpr std::optional<std::string_view> kInstanceSuffix = std::nullopt;

// The stored clock's wall time and counter; wall 0, counter 0 when none is stored.
std::expected<vorma::sync::Hlc, std::string> read_stored_clock(database::DbPool& db) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto text = database::query_value<std::string>(writer->connection(),
                                                 "SELECT v FROM sync_state WHERE k = 'hlc'");
  if (!text) return sync_db_failure("read hlc", text.error());
  if (!*text) return vorma::sync::Hlc{};
  auto clock = parse_stored_clock(**text);
  if (!clock) return std::unexpected("sync: bad stored hlc: " + clock.error().text());
  return *clock;
}

using IdentityResult = std::expected<std::shared_ptr<const SyncIdentity>, std::string>;

// A new secret, kept in the store before anything uses its keys.
IdentityResult create_identity(credentials::CredentialStore& store) {
  VORMA_ASSIGN_OR_RETURN(auto secret, generate_desktop_secret());
  auto identity = identity_of(secret);
  if (!identity) return std::unexpected("sync: generate device key: " + identity.error().text());
  VORMA_TRY(store_desktop_secret(store, secret));
  return std::move(*identity);
}

// The stored secret's keys; none when no secret is stored.
std::expected<std::optional<std::shared_ptr<const SyncIdentity>>, std::string>
stored_identity(credentials::CredentialStore& store) {
  VORMA_ASSIGN_OR_RETURN(auto stored, parse_desktop_secret(store));
  if (!stored) return std::nullopt;
  auto identity = identity_of(*stored);
  if (!identity)
    return std::unexpected("sync: stored device key unreadable: " + identity.error().text());
  return std::move(*identity);
}

// Whether the library may hold this computer's sync group: either of the
// stored roster's keys is there, or the library cannot tell.
bool may_hold_group(database::DbPool* db) {
  if (db == nullptr) return true;
  auto reader = db->checkout_reader();
  if (!reader) return true;
  auto keys = database::query_value<std::int64_t>(
      reader->connection(), "SELECT COUNT(*) FROM sync_state WHERE k IN ('group', 'roster')");
  return !keys || keys->value_or(0) != 0;
}

} // namespace

SyncIdentity::~SyncIdentity() { sodium_memzero(age_secret.data(), age_secret.size()); }

EngineSlot::EngineSlot(EngineSetup setup) : setup_(std::move(setup)) {}

EngineSlot::~EngineSlot() = default;

std::expected<std::shared_ptr<SyncEngine>, std::string> EngineSlot::open(bool create) {
  // Held for the whole open, so that concurrent opens find the one engine.
  std::lock_guard slot(slot_mutex_);
  if (engine_) return engine_;
  // A device without a secret is polled often: answer without the store.
  if (!create && no_secret_.load()) return std::shared_ptr<SyncEngine>();
  if (create) no_secret_.store(false);

  auto read = stored_identity(*setup_.credentials);
  if (!read && !create && is_keyring_failure(read.error()) && !may_hold_group(setup_.db.get())) {
    // Only turning sync on or joining stores a group, and both make the
    // secret first: without a group this computer has nothing to read the
    // keyring for, so sync is off, and later polls leave the keyring alone.
    log::warn(kTarget, "sync: keyring_unavailable err={}", read.error());
    no_secret_.store(true);
    return std::shared_ptr<SyncEngine>();
  }
  VORMA_ASSIGN_OR_RETURN(auto stored, std::move(read));
  if (!stored && !create) {
    no_secret_.store(true);
    return std::shared_ptr<SyncEngine>();
  }
  VORMA_ASSIGN_OR_RETURN(auto identity, stored ? IdentityResult(std::move(*stored))
                                               : create_identity(*setup_.credentials));

  VORMA_ASSIGN_OR_RETURN(auto client, mailbox());

  auto engine = std::make_shared<SyncEngine>();
  const std::filesystem::path sync_dir = setup_.data_dir / "sync";
  engine->outgoing_dir = sync_dir / "outgoing";
  engine->backups_dir = sync_dir / "backups";
  engine->incoming_dir = incoming_dir(setup_.data_dir);
  std::error_code made_dir;
  std::filesystem::create_directories(engine->outgoing_dir, made_dir);
  if (made_dir) return std::unexpected("sync: create outgoing dir failed: " + made_dir.message());

  engine->db = setup_.db;
  engine->identity = std::move(identity);
  engine->mailbox = std::move(client);
  engine->device_id = engine->keys().id();
  engine->collector.hooks = setup_.collector_hooks;

  VORMA_ASSIGN_OR_RETURN(auto clock, read_stored_clock(*setup_.db));
  engine->clock = clock;
  engine->clock.node = engine->device_id;

  // Only the newest pre-sync backup is worth its disk space.
  const auto backups = list_presync_backups(engine->backups_dir);
  prune_presync_backups(engine->backups_dir,
                        backups.empty() ? std::nullopt : std::optional(backups.back()));

  // Envelopes sealed for entries that are gone (a crash between removing the
  // entry and its file) would otherwise stay for good.
  VORMA_TRY(sweep_outgoing(*engine));

  VORMA_TRY(clear_marks_without_group(*engine, now_ms()));

  engine_ = engine;
  return engine;
}

std::shared_ptr<SyncEngine> EngineSlot::current() const {
  std::lock_guard slot(slot_mutex_);
  return engine_;
}

void EngineSlot::forget() {
  std::lock_guard slot(slot_mutex_);
  engine_.reset();
}

std::expected<void, std::string> EngineSlot::forget_secret() {
  std::lock_guard slot(slot_mutex_);
  engine_.reset();
  no_secret_.store(true);
  if (!setup_.credentials) return {};
  if (auto removed = setup_.credentials->remove(sync_service_name(), kDeviceSecretAccount);
      !removed)
    return std::unexpected(std::string(kDeleteDeviceKeyFailed) + removed.error().message);
  return {};
}

std::expected<std::shared_ptr<Mailbox>, std::string> EngineSlot::mailbox() {
  std::lock_guard cell(mailbox_mutex_);
  if (mailbox_) return mailbox_;
  VORMA_ASSIGN_OR_RETURN(auto made, setup_.make_mailbox ? setup_.make_mailbox()
                                                        : make_http_mailbox(setup_.endpoint));
  mailbox_ = std::move(made);
  return mailbox_;
}

std::string dash_join(std::string_view base, std::optional<std::string_view> suffix) {
  std::string joined(base);
  if (suffix) {
    joined += '-';
    joined += *suffix;
  }
  return joined;
}

std::string sync_service_name() {
  return "vorma-" + dash_join(kEnvironment, kInstanceSuffix) + "-sync";
}

std::filesystem::path incoming_dir(const std::filesystem::path& data_dir) {
  return data_dir / "sync" / "incoming";
}

std::uint64_t unix_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000 +
         static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
}

std::uint64_t now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return unix_ms(now.tv_sec, now.tv_nsec);
}

} // namespace vorma::app::sync
