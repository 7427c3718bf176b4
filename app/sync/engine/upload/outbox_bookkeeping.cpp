/*
 * Turns recipient texts into device ids, reads the next number for each recipient, and removes or
 * fails rows once an upload is decided. `next_out_seq` and `remove_outbox_entry` work on a
 * connection the caller already holds, while `clear_envelope` and `set_aside_entry` lock the
 * writer themselves. Numbers are only read here; they count as spent once `record_envelope` in
 * upload.cpp stores them together with the envelope.
 */
#include "app/sync/engine/upload/outbox_bookkeeping.h"

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {
constexpr const char* kTarget = "vorma_app::sync";
constexpr const char* kUnsendableProblem = "problem:unsendable";
constexpr const char* kUnsendableText = "Couldn't send a meeting to your other computers";
} // namespace

std::expected<std::vector<vorma::sync::DeviceId>, std::string>
parse_recipient_ids(std::span<const std::string> texts) {
  std::vector<vorma::sync::DeviceId> ids;
  ids.reserve(texts.size());
  for (const std::string& text : texts) {
    auto id = vorma::sync::parse_device_id(text);
    if (!id) return std::unexpected("sync: bad recipient: " + id.error().text());
    ids.push_back(*id);
  }
  return ids;
}

std::expected<std::vector<vorma::sync::EnvelopeRecipient>, std::string>
next_out_seq(database::Connection& conn, std::span<const vorma::sync::DeviceId> recipients) {
  std::vector<vorma::sync::EnvelopeRecipient> numbered;
  numbered.reserve(recipients.size());
  for (const auto& id : recipients) {
    // Two layers come back: the outer one fails when the query fails, the inner one is empty when
    // this peer has no 'out' row.
    auto stored = database::query_value<std::int64_t>(
        conn, "SELECT n FROM sync_seq WHERE peer = ?1 AND direction = 'out'",
        vorma::sync::to_string(id));
    if (!stored) return sync_db_failure("read seq", stored.error());
    // The cast comes before the addition because a stored 9223372036854775807 plus 1 would
    // overflow the signed type; unsigned it gives 9223372036854775808. A stored 7 gives 8, a
    // stored -4 gives 1.
    const std::uint64_t next =
        *stored && **stored > 0 ? static_cast<std::uint64_t>(**stored) + 1 : 1;
    numbered.push_back({.id = id, .seq = next});
  }
  return numbered;
}

std::expected<void, std::string> clear_envelope(database::DbPool& db, std::int64_t entry_id,
                                                const std::filesystem::path& envelope_path) {
  {
    // The row goes first, so a failed delete never leaves a row naming a file that is gone. The
    // scope ends the writer's hold before the file is touched.
    auto writer = db.lock_writer();
    if (!writer) return std::unexpected(writer.error().message);
    auto cleared = database::run_statement(
        writer->connection(), "DELETE FROM sync_outbox_envelope WHERE entry_id = ?1", entry_id);
    if (!cleared) return sync_db_failure("clear envelope", cleared.error());
  }
  remove_outgoing_file(envelope_path);
  return {};
}

std::expected<void, std::string> remove_outbox_entry(database::Connection& conn,
                                                     std::int64_t entry_id) {
  auto removed = database::run_statement(conn, "DELETE FROM sync_outbox WHERE id = ?1", entry_id);
  if (!removed) return sync_db_failure("remove sent outbox entry", removed.error());
  return {};
}

std::expected<UploadOutcome, std::string> set_aside_entry(SyncEngine& engine, std::int64_t entry_id,
                                                          const std::string& reason,
                                                          std::uint64_t now_ms) {
  vorma::log::warn(kTarget, "sync: outbox_unsendable id={} err={}", entry_id, reason);
  auto writer = engine.db->lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  // The message id stays for the record; without its path the file is the sweep's.
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("set outbox entry aside", tx.error());
  // `read_oldest_queued` picks only 'queued' rows, so this state lets the entries behind it move
  // up. A return before the commit undoes both updates.
  auto failed = database::run_statement(
      tx->connection(), "UPDATE sync_outbox SET state = 'failed' WHERE id = ?1", entry_id);
  if (!failed) return sync_db_failure("set outbox entry aside", failed.error());
  auto unnamed = database::run_statement(
      tx->connection(), "UPDATE sync_outbox_envelope SET envelope_path = NULL WHERE entry_id = ?1",
      entry_id);
  if (!unnamed) return sync_db_failure("set outbox entry aside", unnamed.error());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("set outbox entry aside", committed.error());
  // Runs after the commit: if recording the problem fails, the caller gets an error although the
  // entry is already 'failed'.
  VORMA_TRY(record_problem(writer->connection(), kUnsendableProblem, kUnsendableText, now_ms));
  return UploadSetAside{reason};
}

} // namespace vorma::app::sync
