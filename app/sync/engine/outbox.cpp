/*
 * Turns messages into `sync_outbox` rows and clears leftover files from the outgoing folder. A
 * payload is first encoded into a body, then takes the same insert as a body that arrives
 * ready-made, so both ways in share one size limit and one row format. The insert runs on the
 * caller's connection and commits nothing itself. The sweep goes the other way: it reads the paths
 * that the tables name, then deletes the files that are not among them.
 */
#include "app/sync/engine/outbox.h"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/limits.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {
constexpr const char* kTarget = "vorma_app::sync";

// Gives the callers their return value: a refusal is a successful result holding false, not an
// error, so they must look at the bool as well.
bool refuse_oversize(SyncMessageKind kind, std::size_t bytes) {
  vorma::log::warn(kTarget, "sync: outbox_oversize kind={} bytes={}", message_kind_name(kind),
                   bytes);
  return false;
}
} // namespace

const char* message_kind_name(SyncMessageKind kind) {
  switch (kind) {
  case SyncMessageKind::Changeset: return "Changeset";
  case SyncMessageKind::Snapshot: return "Snapshot";
  case SyncMessageKind::Roster: return "Roster";
  case SyncMessageKind::Profile: return "Profile";
  case SyncMessageKind::Recording: return "Recording";
  }
  return "Unknown";
}

std::expected<bool, std::string>
queue_outbox_entry(database::Connection& conn, SyncMessageKind kind, vorma::sync::ByteView payload,
                   const std::vector<vorma::sync::DeviceId>& recipients,
                   const std::vector<std::string>& meetings,
                   const std::vector<std::string>& dictations, std::uint64_t now_ms) {
  // Tested before encoding, so an oversize payload costs no second copy.
  if (payload.size() > kMaxQueuedPayload) return refuse_oversize(kind, payload.size());
  auto body =
      vorma::sync::encode_body(static_cast<std::uint8_t>(kind), vorma::sync::kCodecStored, payload);
  if (!body) return std::unexpected("sync: encode outbox payload: " + body.error().text());
  return queue_outbox_body(conn, kind, *body, recipients, meetings, dictations, now_ms);
}

std::string stored_body_head(SyncMessageKind kind) {
  return {static_cast<char>(kind), static_cast<char>(vorma::sync::kCodecStored)};
}

std::expected<bool, std::string>
queue_outbox_body(database::Connection& conn, SyncMessageKind kind, vorma::sync::ByteView body,
                  const std::vector<vorma::sync::DeviceId>& recipients,
                  const std::vector<std::string>& meetings,
                  const std::vector<std::string>& dictations, std::uint64_t now_ms) {
  // The limit counts the payload without its two head bytes, so a body of 64 MiB plus 2 still
  // passes.
  const std::size_t head = stored_body_head(kind).size();
  // Also keeps the subtraction below from wrapping on a body shorter than its head.
  if (body.size() < head)
    return std::unexpected(std::string("sync: encode outbox payload: no body head"));
  if (body.size() - head > kMaxQueuedPayload) return refuse_oversize(kind, body.size() - head);
  nlohmann::json to = nlohmann::json::array();
  for (const auto& id : recipients)
    to.push_back(vorma::sync::to_string(id));
  // A snapshot's payload is many megabytes: SQLite reads it where it lies.
  auto queued = database::run_statement(
      conn,
      "INSERT INTO sync_outbox (kind, payload, recipients, state, created_at, meetings, "
      "dictations) "
      "VALUES (?1, ?2, ?3, 'queued', ?4, ?5, ?6)",
      static_cast<std::int64_t>(kind), database::BorrowedBlob{std::as_bytes(body)}, to.dump(),
      static_cast<double>(now_ms) / 1000.0, nlohmann::json(meetings).dump(),
      nlohmann::json(dictations).dump());
  if (!queued) return sync_db_failure("queue outbox entry", queued.error());
  return true;
}

CheckpointAfterSend::CheckpointAfterSend(database::Connection& conn) : conn_(conn) {
  conn_.defer_checkpoint(true);
  // A connection that checkpoints by SQLite's own setting (not the pool's
  // writer) waits by that setting.
  auto pages = database::query_value<std::int64_t>(conn_, "PRAGMA wal_autocheckpoint");
  // An unreadable setting, or one already at 0, leaves `pages_` at 0, and the destructor then
  // restores nothing.
  if (!pages || !*pages || **pages <= 0) return;
  if (!conn_.execute("PRAGMA wal_autocheckpoint = 0")) return;
  pages_ = **pages;
}

CheckpointAfterSend::~CheckpointAfterSend() {
  conn_.defer_checkpoint(false);
  if (pages_ > 0) (void)conn_.execute(fmt::format("PRAGMA wal_autocheckpoint = {}", pages_));
}

void remove_outgoing_file(const std::filesystem::path& path) {
  std::error_code failed;
  // remove() returns false without an error when the path does not exist, so only a real failure
  // gets past this line.
  if (std::filesystem::remove(path, failed) || !failed) return;
  if (failed == std::errc::no_such_file_or_directory) return;
  vorma::log::warn(kTarget, "sync: outgoing_remove_failed err={}", failed.message());
}

std::expected<void, std::string> sweep_outgoing(SyncEngine& engine) {
  std::set<std::string> named;
  {
    // The writer is held only while the names are read; it is released before the folder is walked
    // and files are deleted.
    auto writer = engine.db->lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    // An entry's own column is read too: a file named in either place stays.
    auto stmt = writer->connection().prepare_cached(
        "SELECT envelope_path FROM sync_outbox_envelope WHERE envelope_path IS NOT NULL "
        "UNION ALL SELECT envelope_path FROM sync_outbox WHERE envelope_path IS NOT NULL");
    if (!stmt) return sync_db_failure("read outbox", stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return sync_db_failure("read outbox", row.error());
      if (!*row) break;
      named.emplace(stmt->column_text(0));
    }
  }
  std::error_code failed;
  std::filesystem::directory_iterator entries(engine.outgoing_dir, failed);
  if (failed) return std::unexpected("sync: read outgoing dir failed: " + failed.message());
  // Stepping with an error code: an entry that cannot be read is skipped
  // rather than thrown over.
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(failed)) {
    if (failed) continue;
    const std::filesystem::path path = entries->path();
    // Paths are compared as whole texts, so a stored path must be spelled just as the iterator
    // spells it, starting with `outgoing_dir`.
    if (!named.contains(path.string())) remove_outgoing_file(path);
  }
  return {};
}

} // namespace vorma::app::sync
