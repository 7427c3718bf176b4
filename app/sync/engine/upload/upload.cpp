#include "app/sync/engine/upload/upload.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/outbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/upload/envelope_file.h"
#include "app/sync/engine/upload/envelope_seal.h"
#include "app/sync/engine/upload/outbox_bookkeeping.h"
#include "app/sync/mailbox/mailbox.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
// A recipient list that changes under every seal is given up for this tick
// after this many tries.
constexpr int kAttempts = 4;

using Result = std::expected<UploadOutcome, std::string>;

struct QueuedEntry {
  std::int64_t id = 0;
  vorma::sync::Bytes payload;
  std::string recipients;
  std::optional<std::string> envelope_path;
};

std::expected<std::optional<QueuedEntry>, std::string> read_oldest_queued(database::DbPool& db) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto stmt = writer->connection().prepare_cached(
      "SELECT o.id, o.recipients, e.envelope_path FROM sync_outbox o "
      "LEFT JOIN sync_outbox_envelope e ON e.entry_id = o.id "
      "WHERE o.state = 'queued' ORDER BY o.id LIMIT 1");
  if (!stmt) return sync_db_failure("read outbox", stmt.error());
  auto row = stmt->step();
  if (!row) return sync_db_failure("read outbox", row.error());
  if (!*row) return std::nullopt;
  auto id = stmt->get<std::int64_t>(0);
  auto recipients = stmt->get<std::string>(1);
  auto path = stmt->get<std::optional<std::string>>(2);
  if (!id) return sync_db_failure("read outbox", id.error());
  if (!recipients) return sync_db_failure("read outbox", recipients.error());
  if (!path) return sync_db_failure("read outbox", path.error());
  // A snapshot's payload is many megabytes: read in one copy.
  auto payload = writer->connection().read_blob("sync_outbox", "payload", *id);
  if (!payload) return sync_db_failure("read outbox", payload.error());
  return QueuedEntry{*id, std::move(*payload), std::move(*recipients), std::move(*path)};
}

std::expected<bool, std::string> still_queued(database::DbPool& db, std::int64_t entry_id) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto queued = database::query_value<bool>(
      writer->connection(),
      // From the index alone: the row's state lies behind its payload.
      "SELECT EXISTS(SELECT 1 FROM sync_outbox INDEXED BY sync_outbox_state "
      "WHERE state = 'queued' AND id = ?1)",
      entry_id);
  if (!queued) return sync_db_failure("read outbox", queued.error());
  return queued->value_or(false);
}

// The entry's recipients as texts; the JSON library's reason otherwise.
std::expected<std::vector<std::string>, std::string> recipient_texts(const std::string& json) {
  try {
    return nlohmann::json::parse(json).get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

MessageId fresh_message_id() {
  // sodium_init is idempotent; randombytes_buf cannot fail once it ran.
  [[maybe_unused]] static const int ready = sodium_init();
  MessageId id{};
  randombytes_buf(id.data(), id.size());
  return id;
}

bool contains(const std::vector<vorma::sync::DeviceId>& ids, const vorma::sync::DeviceId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool file_is_there(const std::string& path) {
  std::error_code failed;
  return std::filesystem::exists(path, failed) && !failed;
}

// Whether the body after the header is the one the header signs. A torn or
// damaged file would otherwise be posted, refused, and kept for every later
// tick, holding up the entries queued after it.
bool body_is_whole(const vorma::sync::ParsedEnvelopeHeader& parsed,
                   const vorma::sync::Bytes& file) {
  const vorma::sync::ByteView body = vorma::sync::ByteView(file).subspan(parsed.header_len);
  return body.size() == parsed.header.body_len &&
         vorma::sync::body_hash(body) == parsed.header.body_hash;
}

// Records a new envelope with the numbers it spent, in one transaction.
std::expected<void, std::string>
record_envelope(database::DbPool& db, std::int64_t entry_id, const std::filesystem::path& path,
                const MessageId& message_id,
                const std::vector<vorma::sync::EnvelopeRecipient>& numbered) {
  auto writer = db.lock_writer();
  if (!writer) return std::unexpected(writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());
  constexpr auto kLargestStored =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (const auto& recipient : numbered) {
    auto written =
        database::run_statement(tx->connection(),
                                "INSERT INTO sync_seq (peer, direction, n) VALUES (?1, 'out', ?2) "
                                "ON CONFLICT(peer, direction) DO UPDATE SET n = excluded.n",
                                vorma::sync::to_string(recipient.id),
                                static_cast<std::int64_t>(std::min(recipient.seq, kLargestStored)));
    if (!written) return sync_db_failure("write seq", written.error());
  }
  // Beside the entry, not in it: its row holds the payload. An entry a
  // trigger removed meanwhile gets no record (and is dropped before posting).
  auto recorded = database::run_statement(
      tx->connection(),
      "INSERT INTO sync_outbox_envelope (entry_id, envelope_path, message_id) "
      "SELECT id, ?1, ?2 FROM sync_outbox WHERE id = ?3 "
      "ON CONFLICT(entry_id) DO UPDATE SET envelope_path = excluded.envelope_path, "
      "message_id = excluded.message_id",
      path.string(), vorma::sync::to_hex(message_id), entry_id);
  if (!recorded) return sync_db_failure("record envelope", recorded.error());
  // The payload is deleted after the post: until then its pages wait in the log.
  const CheckpointAfterSend wait(tx->connection());
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return {};
}

// An envelope written to the outgoing folder and recorded on its entry, with
// the bytes that were written.
struct RecordedEnvelope {
  std::filesystem::path path;
  vorma::sync::Bytes file;
};

// One entry's way from the queue to the mailbox.
class EntryUpload {
public:
  EntryUpload(SyncEngine& engine, QueuedEntry entry, std::uint64_t now_ms,
              const ReconcileRoster& reconcile)
      : engine_(engine), entry_(std::move(entry)), now_ms_(now_ms), reconcile_(reconcile) {}

  Result run() {
    auto texts = recipient_texts(entry_.recipients);
    if (!texts) return set_aside("sync: bad outbox recipients: " + texts.error());
    auto ids = parse_recipient_ids(*texts);
    if (!ids) return set_aside(ids.error());
    recipients_ = std::move(*ids);

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      VORMA_ASSIGN_OR_RETURN(auto attempted, try_once(attempt == 0));
      if (attempted) return std::move(*attempted);
    }
    return UploadDeferred{"sync: recipients kept changing"};
  }

private:
  // An outcome, or none to try again with a fresh envelope.
  std::expected<std::optional<UploadOutcome>, std::string> try_once(bool first) {
    const vorma::sync::StoredRoster stored = load_roster(*engine_.db, engine_.roster_memo);
    VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
    const std::vector<vorma::sync::DeviceId> others =
        other_members(roster->records, engine_.device_id);

    std::filesystem::path path;
    std::optional<vorma::sync::Bytes> sealed_bytes;
    const bool fresh = !(first && entry_.envelope_path && file_is_there(*entry_.envelope_path));
    if (fresh) {
      VORMA_ASSIGN_OR_RETURN(auto sealed, seal_new(*roster, others));
      if (auto* outcome = std::get_if<UploadOutcome>(&sealed)) return *outcome;
      auto& recorded = std::get<RecordedEnvelope>(sealed);
      path = std::move(recorded.path);
      sealed_bytes = std::move(recorded.file);
    } else {
      path = *entry_.envelope_path;
    }

    // A fresh file must hold the bytes just sealed, which need no second
    // hash: it is compared a piece at a time and those bytes are posted, so
    // the envelope is held once.
    std::expected<vorma::sync::Bytes, std::string> file;
    bool same_as_sealed = true;
    if (fresh) {
      auto holds = envelope_file_holds(path, *sealed_bytes);
      if (!holds) return std::unexpected("sync: read envelope failed: " + holds.error());
      same_as_sealed = *holds;
      file = std::move(*sealed_bytes);
    } else {
      file = read_envelope_file(path);
      if (!file) return std::unexpected("sync: read envelope failed: " + file.error());
    }
    auto parsed = vorma::sync::parse_envelope_header(*file);
    const bool whole = parsed && (fresh ? same_as_sealed : body_is_whole(*parsed, *file));
    if (!whole) {
      vorma::log::warn(kTarget, "sync: envelope_unreadable id={} fresh={}", entry_.id, fresh);
      VORMA_TRY(clear_envelope(*engine_.db, entry_.id, path));
      if (fresh) return set_aside("sync: sealed envelope unreadable");
      return std::nullopt;
    }
    if (!fresh) {
      for (const auto& recipient : parsed->header.recipients) {
        if (contains(others, recipient.id)) continue;
        vorma::log::info(kTarget, "sync: envelope_stale id={}", entry_.id);
        VORMA_TRY(clear_envelope(*engine_.db, entry_.id, path));
        return std::nullopt;
      }
    }

    // A trigger may have removed the entry since it was read (its meeting
    // deleted, a line redacted); such an entry must not leave.
    VORMA_ASSIGN_OR_RETURN(auto queued, still_queued(*engine_.db, entry_.id));
    if (!queued) {
      remove_outgoing_file(path);
      return UploadDropped{};
    }

    const vorma::sync::ByteView body = vorma::sync::ByteView(*file).subspan(parsed->header_len);
    auto posted =
        engine_.mailbox->send_message(roster->group_id, engine_.keys(), parsed->header, body);
    if (posted) {
      {
        auto writer = engine_.db->lock_writer();
        if (!writer) return std::unexpected(writer.error().message);
        VORMA_TRY(remove_outbox_entry(writer->connection(), entry_.id));
      }
      remove_outgoing_file(path);
      return UploadSent{};
    }
    if (!posted.error().is_server("recipient_not_member"))
      return UploadDeferred{sync_error_text(posted.error())};

    VORMA_TRY(clear_envelope(*engine_.db, entry_.id, path));
    VORMA_ASSIGN_OR_RETURN(auto checked, reconcile_ ? reconcile_(engine_, now_ms_)
                                                    : reconcile_roster(engine_, now_ms_));
    switch (checked.kind) {
    case RosterReconcile::Kind::Current:
    case RosterReconcile::Kind::Updated: return std::nullopt;
    case RosterReconcile::Kind::Stopped: return UploadStopped{};
    case RosterReconcile::Kind::Problem: return UploadDeferred{checked.problem};
    }
    return std::nullopt;
  }

  // A new, recorded envelope for the recipients still in the group, or the
  // entry's outcome when it cannot have one.
  std::expected<std::variant<RecordedEnvelope, UploadOutcome>, std::string>
  seal_new(const vorma::sync::Roster& roster, const std::vector<vorma::sync::DeviceId>& others) {
    std::vector<vorma::sync::DeviceId> to;
    for (const auto& id : recipients_)
      if (contains(others, id)) to.push_back(id);
    if (to.empty()) {
      auto writer = engine_.db->lock_writer();
      if (!writer) return std::unexpected(writer.error().message);
      VORMA_TRY(remove_outbox_entry(writer->connection(), entry_.id));
      return UploadDropped{};
    }

    // A stored payload, as the outbox keeps them, is deflated straight from
    // the entry rather than from a copy.
    auto head = vorma::sync::read_body_head(entry_.payload);
    if (!head) return aside_outcome("sync: outbox payload unreadable: " + head.error().text());
    vorma::sync::ByteView payload = vorma::sync::ByteView(entry_.payload).subspan(2);
    std::optional<vorma::sync::DecodedBody> inflated;
    if (head->codec != vorma::sync::kCodecStored) {
      auto body = vorma::sync::read_body_to_end(entry_.payload);
      if (!body) return aside_outcome("sync: outbox payload unreadable: " + body.error().text());
      inflated = std::move(*body);
      payload = inflated->payload;
    }
    auto plain = deflate_body(head->kind, payload);
    if (!plain) return aside_outcome("sync: seal failed: " + plain.error().text());

    std::expected<std::vector<vorma::sync::EnvelopeRecipient>, std::string> numbered;
    {
      auto writer = engine_.db->lock_writer();
      if (!writer) return std::unexpected(writer.error().message);
      numbered = next_out_seq(writer->connection(), to);
    }
    VORMA_TRY(numbered);

    const MessageId message_id = fresh_message_id();
    auto sealed = seal_envelope({.sender = engine_.keys(),
                                 .roster = roster,
                                 .recipients = *numbered,
                                 .plain = *plain,
                                 .sent_at_ms = now_ms_,
                                 .message_id = message_id});
    if (!sealed) return aside_outcome("sync: seal failed: " + sealed.error().text());

    auto path = write_envelope_file(engine_.outgoing_dir, message_id, sealed->file);
    if (!path) return std::unexpected("sync: write envelope failed: " + path.error());
    if (auto recorded = record_envelope(*engine_.db, entry_.id, *path, message_id, *numbered);
        !recorded) {
      remove_outgoing_file(*path);
      return std::unexpected(recorded.error());
    }
    return RecordedEnvelope{std::move(*path), std::move(sealed->file)};
  }

  Result set_aside(const std::string& reason) {
    return set_aside_entry(engine_, entry_.id, reason, now_ms_);
  }

  std::expected<std::variant<RecordedEnvelope, UploadOutcome>, std::string>
  aside_outcome(const std::string& reason) {
    VORMA_ASSIGN_OR_RETURN(auto outcome, set_aside(reason));
    return outcome;
  }

  SyncEngine& engine_;
  QueuedEntry entry_;
  std::uint64_t now_ms_;
  const ReconcileRoster& reconcile_;
  std::vector<vorma::sync::DeviceId> recipients_;
};

} // namespace

std::expected<void, std::string> upload_next(SyncEngine& engine, std::uint64_t now_ms,
                                             TickReport& report, const ReconcileRoster& reconcile) {
  if (auto swept = sweep_outgoing(engine); !swept) return swept;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(auto entry, read_oldest_queued(*engine.db));
    if (!entry) return {};
    VORMA_ASSIGN_OR_RETURN(auto outcome,
                           EntryUpload(engine, std::move(*entry), now_ms, reconcile).run());
    if (!note_upload_outcome(outcome, report)) return {};
  }
}

} // namespace vorma::app::sync
