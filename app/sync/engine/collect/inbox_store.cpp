#include "app/sync/engine/collect/inbox_store.h"

#include <limits>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

// The number the sender gave this device, held within SQLite's integers; 0 without an entry.
std::int64_t own_sequence(const vorma::sync::EnvelopeHeader& header,
                          const vorma::sync::DeviceId& me) {
  for (const auto& recipient : header.recipients) {
    if (recipient.id != me) continue;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(recipient.seq, kMax));
  }
  return 0;
}

} // namespace

std::expected<void, std::string>
store_inbox_message(SyncEngine& engine, const vorma::sync::EnvelopeHeader& header,
                    std::uint8_t kind, vorma::sync::ByteView payload, std::uint64_t now_ms) {
  const std::int64_t seq = own_sequence(header, engine.device_id);
  const std::string sender = vorma::sync::to_string(header.sender);
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  // A snapshot's payload is many megabytes: SQLite reads it where it lies.
  auto stored = database::run_statement(
      writer->connection(),
      "INSERT INTO sync_inbox (message_id, sender, kind, payload, state, received_at) "
      "VALUES (?1, ?2, ?3, ?4, 'pending', ?5) ON CONFLICT(message_id) DO NOTHING",
      vorma::sync::to_hex(header.message_id), sender, std::int64_t{kind},
      database::BorrowedBlob{std::as_bytes(payload)}, static_cast<double>(now_ms) / 1000.0);
  if (!stored) return sync_db_failure("store inbox message", stored.error());
  auto counted =
      database::run_statement(writer->connection(),
                              "INSERT INTO sync_seq (peer, direction, n) VALUES (?1, 'in', ?2) "
                              "ON CONFLICT(peer, direction) DO UPDATE SET n = max(n, excluded.n)",
                              sender, seq);
  if (!counted) return sync_db_failure("record seq", counted.error());
  // The payload is deleted once applied, mostly within the same tick: until
  // then its pages wait in the log rather than being copied into the
  // database file only to be zero-filled there.
  const CheckpointAfterSend wait(writer->connection());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

Result<std::optional<vorma::sync::Bytes>> read_inbox_payload(database::Connection& conn,
                                                             std::string_view message_id) {
  VORMA_ASSIGN_OR_RETURN(
      auto rowid, database::query_value<std::int64_t>(
                      conn, "SELECT rowid FROM sync_inbox WHERE message_id = ?1", message_id));
  if (!rowid) return std::nullopt;
  VORMA_ASSIGN_OR_RETURN(auto payload, conn.read_blob("sync_inbox", "payload", *rowid));
  return payload;
}

} // namespace vorma::app::sync
