/*
 * Works through the pending inbox, applying each message to the library in a transaction of its
 * own. A pass reads the rows, then for each one checks that sync hasn't stopped, tests an earlier
 * hold again, makes sure of the backup where the kind needs it, applies, and does the work outside
 * the database after the commit. A message that fails is counted and the pass goes on, while a
 * failure of the steps around it ends the pass. All messages advance one shared clock, which is
 * put back when one rolls back.
 */
#include "app/sync/engine/applier/applier.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/engine/import/companion_imports.h"
#include "app/sync/backup/presync_backup.h"
#include "app/sync/engine/applier/hold_reasons.h"
#include "app/sync/engine/applier/recording_apply.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/real/sync_listener.h"
#include "app/sync/store/sync_db_error.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::applier";
// The key's presence in sync_state is what counts, not its value; once it is there, no further
// backup is made.
constexpr std::string_view kBackupKey = "presync_backup";

// An inbox row as stored, with the sender still as text. A hold reason is there when an earlier
// pass left the message waiting.
struct PendingRow {
  std::string message_id;
  std::string sender;
  std::uint8_t kind = 0;
  std::optional<std::string> hold_reason;
};

std::expected<std::vector<PendingRow>, std::string> read_pending(database::DbPool& db) {
  constexpr std::string_view step = "read inbox";
  auto writer = db.lock_writer();
  if (!writer) return sync_db_failure(step, writer.error());
  // Bound to 3 and 4 below, so kind 3 comes first, kind 4 second and the others after them. Within
  // a group the order is by arrival, and rowid settles equal times.
  auto stmt = writer->connection().prepare_cached(
      "SELECT message_id, sender, kind, hold_reason FROM sync_inbox WHERE state = 'pending' "
      "ORDER BY CASE kind WHEN ?1 THEN 0 WHEN ?2 THEN 1 ELSE 2 END, received_at, rowid");
  if (!stmt) return sync_db_failure(step, stmt.error());
  if (auto bound = stmt->bind_all(3, 4); !bound) return sync_db_failure(step, bound.error());
  std::vector<PendingRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure(step, more.error());
    if (!*more) return rows;
    auto id = stmt->get<std::string>(0);
    auto sender = stmt->get<std::string>(1);
    auto kind = stmt->get<std::int64_t>(2);
    auto reason = stmt->get<std::optional<std::string>>(3);
    if (!id) return sync_db_failure(step, id.error());
    if (!sender) return sync_db_failure(step, sender.error());
    if (!kind) return sync_db_failure(step, kind.error());
    if (!reason) return sync_db_failure(step, reason.error());
    // The cast below keeps only the low byte: without this check a stored 257 would become kind 1
    // and be applied as such.
    if (*kind < 0 || *kind > 255)
      return std::unexpected(
          sync_db_error(step, "kind " + std::to_string(*kind) + " out of range"));
    rows.push_back(
        {std::move(*id), std::move(*sender), static_cast<std::uint8_t>(*kind), std::move(*reason)});
  }
}

// EndPass stops the pass without an error of its own; the reason is already in the report.
enum class BackupStep { Ready, EndPass };

// The library is copied before the first change of rows this device ever
// applies from its group; without a copy nothing is applied.
std::expected<BackupStep, std::string>
ensure_presync_backup(SyncEngine& engine, std::uint64_t now_ms, TickReport& report) {
  {
    // The block gives the writer back before the copy, which may lock it again.
    auto writer = engine.db->lock_writer();
    if (!writer) return sync_db_failure("read backup state", writer.error());
    auto taken = database::query_value<bool>(
        writer->connection(), "SELECT EXISTS(SELECT 1 FROM sync_state WHERE k = ?1)", kBackupKey);
    if (!taken) return sync_db_failure("read backup state", taken.error());
    if (taken->value_or(false)) return BackupStep::Ready;
  }
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms));
  std::expected<std::filesystem::path, std::string> backup;
  // An empty path means there is no file for a second connection to open, so the copy then has to
  // run on the writer itself.
  if (!engine.db->path().empty()) {
    // A connection of its own, so the writer is free while the library is copied.
    auto reader = database::open_reader(engine.db->path());
    if (!reader)
      backup = std::unexpected("sync: open library for backup failed: " + reader.error().message);
    else
      backup = make_presync_backup(*reader, engine.backups_dir, at);
  } else {
    auto writer = engine.db->lock_writer();
    if (!writer)
      backup = std::unexpected("sync: backup failed: " + writer.error().message);
    else
      backup = make_presync_backup(writer->connection(), engine.backups_dir, at);
  }
  // No flag is written, so the messages stay pending and a later pass tries the backup again.
  if (!backup) {
    report.problems.push_back(std::move(backup.error()));
    return BackupStep::EndPass;
  }
  // Recorded only once the copy exists. If the program ends in between, the next pass that needs a
  // backup simply makes another, and no message of kind 1 or 2 has been applied by then.
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("record backup", writer.error());
  auto recorded = database::run_statement(
      writer->connection(),
      "INSERT INTO sync_state (k, v) VALUES (?1, '1') ON CONFLICT(k) DO NOTHING", kBackupKey);
  if (!recorded) return sync_db_failure("record backup", recorded.error());
  return BackupStep::Ready;
}

// A message's transaction can write many megabytes; a larger page cache for
// its span keeps the writer from spilling pages to the database file before
// the commit. The connection's own size returns once the transaction ends.
class ApplyCacheSize {
public:
  explicit ApplyCacheSize(database::Connection& conn) : conn_(conn) {
    auto current = database::query_value<std::int64_t>(conn_, "PRAGMA cache_size");
    // Without a known size to return to, the cache is left alone; it affects speed, not results.
    if (!current || !*current) return;
    if (!conn_.execute(fmt::format("PRAGMA cache_size = {}", kApplyCacheKib))) return;
    // Set last, so the destructor restores a size only when the change took effect.
    previous_ = **current;
  }
  ~ApplyCacheSize() {
    if (previous_) (void)conn_.execute(fmt::format("PRAGMA cache_size = {}", *previous_));
  }
  ApplyCacheSize(const ApplyCacheSize&) = delete;
  ApplyCacheSize& operator=(const ApplyCacheSize&) = delete;

private:
  // Negative: a size in KiB rather than in pages.
  static constexpr std::int64_t kApplyCacheKib = -65536;
  database::Connection& conn_;
  std::optional<std::int64_t> previous_;
};

// What collection handed over and an applier pass did not take goes at the
// pass's end, however it ends.
class DropUntaken {
public:
  explicit DropUntaken(CollectedChangesets& collected) : collected_(collected) {}
  ~DropUntaken() { collected_.clear(); }
  DropUntaken(const DropUntaken&) = delete;
  DropUntaken& operator=(const DropUntaken&) = delete;

private:
  CollectedChangesets& collected_;
};

// What the caller needs once the transaction is over. It is returned only after a successful
// commit, so it never describes changes that were rolled back.
struct Committed {
  ApplyOutcome outcome;
  PostCommit post;
  std::vector<std::string> gone;
};

// One message in one transaction: the ledger check, the application and the
// outcome's bookkeeping commit together or not at all.
std::expected<Committed, std::string>
apply_in_transaction(SyncEngine& engine, vorma::sync::Hlc& clock, const InboxRow& row,
                     std::uint64_t now_ms, const ApplierHooks& hooks,
                     std::optional<ReadChangeset>& ahead) {
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure("begin transaction", writer.error());
  database::Connection& conn = writer->connection();
  // Declared before the transaction and so destroyed after it, which is what delays the return to
  // the old size.
  const ApplyCacheSize cache_size(conn);
  auto tx = conn.begin();
  if (!tx) return sync_db_failure("begin transaction", tx.error());

  // Starts as Applied so that a message already in the ledger skips the application and still has
  // its inbox row deleted below. A message delivered twice thus changes the library once.
  Committed done{.outcome = Applied{}};
  auto seen = database::query_value<bool>(
      conn, "SELECT EXISTS(SELECT 1 FROM sync_ledger WHERE message_id = ?1)", row.message_id);
  if (!seen) return sync_db_failure("read ledger", seen.error());
  if (!seen->value_or(false)) {
    VORMA_ASSIGN_OR_RETURN(auto outcome, apply_message(engine, conn, clock, row, now_ms, done.post,
                                                       done.gone, hooks, &ahead));
    done.outcome = std::move(outcome);
  }

  if (std::holds_alternative<Applied>(done.outcome)) {
    if (auto removed = database::run_statement(conn, "DELETE FROM sync_inbox WHERE message_id = ?1",
                                               row.message_id);
        !removed)
      return sync_db_failure("remove applied inbox message", removed.error());
    // The time is stored in seconds: 1500 ms becomes 1.5. A repeated message already has its row,
    // hence the conflict clause, which keeps the first time.
    if (auto written = database::run_statement(
            conn,
            "INSERT INTO sync_ledger (message_id, applied_at) VALUES (?1, ?2) "
            "ON CONFLICT(message_id) DO NOTHING",
            row.message_id, static_cast<double>(now_ms) / 1000.0);
        !written)
      return sync_db_failure("write ledger", written.error());
  } else {
    // A held message stays pending, so the next pass reads it again together with its reason. A
    // quarantined one drops out of read_pending's filter.
    const bool held = std::holds_alternative<Hold>(done.outcome);
    const std::string& reason =
        held ? std::get<Hold>(done.outcome).reason : std::get<Quarantine>(done.outcome).reason;
    if (auto updated = database::run_statement(
            conn, "UPDATE sync_inbox SET state = ?1, hold_reason = ?2 WHERE message_id = ?3",
            held ? "pending" : "quarantined", reason, row.message_id);
        !updated)
      return sync_db_failure("hold inbox message", updated.error());
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return sync_db_failure("commit", committed.error());
  return done;
}

// Counts a failed attempt; the fifth quarantines the message.
std::expected<void, std::string> count_apply_failure(SyncEngine& engine,
                                                     const std::string& message_id) {
  constexpr std::string_view step = "count apply failure";
  auto writer = engine.db->lock_writer();
  if (!writer) return sync_db_failure(step, writer.error());
  // Both expressions see the old count, while RETURNING gives the new one: with a limit of 5, a
  // row at 4 becomes 5 and quarantined in one statement. This runs outside the message's
  // transaction, whose rollback would otherwise undo the count.
  auto attempts = database::query_value<std::int64_t>(
      writer->connection(),
      "UPDATE sync_inbox SET attempts = attempts + 1, state = CASE WHEN attempts + 1 >= ?2 THEN "
      "'quarantined' ELSE state END WHERE message_id = ?1 RETURNING attempts",
      message_id, kQuarantineAfterAttempts);
  if (!attempts) return sync_db_failure(step, attempts.error());
  // The inner optional is empty when no row has this id.
  if (*attempts && **attempts >= kQuarantineAfterAttempts)
    log::warn(kTarget, "sync: quarantined id={}", message_id);
  return {};
}

// Touches files and the importer only after the commit, since a rollback couldn't undo either.
// Without a listener the file steps still run, but nothing is forgotten or submitted.
void after_commit(SyncEngine& engine, PostCommit& post) {
  if (post.remove_file) remove_incoming_file(*post.remove_file);
  if (post.keep_file) (void)keep_incoming_file(engine, *post.keep_file);
  // Loaded once and held, so the same listener stays alive for both calls below.
  const std::shared_ptr<SyncListener> host = engine.host.load();
  if (!host) return;
  if (post.importer_forget) host->forget_recording(*post.importer_forget);
  if (post.submission) {
    const PhoneImportJob& job = *post.submission;
    log::info(kTarget,
              "sync: recording_submitted meeting={} file={} from={} started_at_ms={} "
              "duration_ms={} source={}",
              job.meeting_id, job.filename, job.device_name, job.started_at_ms, job.duration_ms,
              job.source);
    host->enqueue_recording(staged_recording_for(job));
  }
}

} // namespace

// Success means that the pass ran, not that every message was applied: failures of single messages
// and of the backup are found only in report.problems.
std::expected<void, std::string> apply_pending_inbox(SyncEngine& engine, vorma::sync::Hlc& clock,
                                                     std::uint64_t now_ms, TickReport& report,
                                                     const ApplierHooks& hooks) {
  // True for one call per engine, even if that pass then fails; it is handed to the check of held
  // messages.
  const bool first_pass = !engine.applied_once.exchange(true);

  VORMA_ASSIGN_OR_RETURN(auto pending, read_pending(*engine.db));
  std::vector<InboxRow> rows;
  rows.reserve(pending.size());
  for (auto& row : pending) {
    auto sender = vorma::sync::parse_device_id(row.sender);
    // One unreadable sender ends the pass before any message has been applied.
    if (!sender) return std::unexpected("sync: bad inbox sender: " + sender.error().text());
    rows.push_back({std::move(row.message_id), *sender, row.kind, std::move(row.hold_reason)});
  }

  bool backup_ready = false;
  // Declared ahead of read_ahead, so the collection is cleared only after read_ahead, which is
  // given a pointer to it, has been destroyed.
  const DropUntaken drop_untaken(engine.collected);
  ChangesetReadAhead read_ahead(engine.db, rows, &engine.collected);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const InboxRow& row = rows[index];
    std::optional<ReadChangeset> ahead = read_ahead.take(index);
    // Asked again for every message, because sync can stop during a pass; the remaining rows stay
    // pending.
    VORMA_ASSIGN_OR_RETURN(auto stopped, is_stopped(*engine.db));
    if (stopped) return {};

    // A message whose reason has passed falls through and is applied now. The block also gives the
    // writer back before the steps below lock it themselves.
    if (row.hold_reason) {
      auto writer = engine.db->lock_writer();
      if (!writer) return std::unexpected(writer.error().message);
      VORMA_ASSIGN_OR_RETURN(auto holds, hold_still_holds(writer->connection(), *row.hold_reason,
                                                          row.sender, now_ms, first_pass));
      if (holds) {
        ++report.held;
        continue;
      }
    }

    // Checked once per pass at most after it succeeds. Kinds 3 and 4 sort first and need no
    // backup, so a failed one can't keep them from being applied.
    if ((row.kind == 1 || row.kind == 2) && !backup_ready) {
      VORMA_ASSIGN_OR_RETURN(auto backup, ensure_presync_backup(engine, now_ms, report));
      if (backup == BackupStep::EndPass) return {};
      backup_ready = true;
    }

    const vorma::sync::Hlc before = clock;
    auto committed = apply_in_transaction(engine, clock, row, now_ms, hooks, ahead);
    if (!committed) {
      // A rolled-back message leaves the clock as it found it.
      clock = before;
      log::warn(kTarget, "sync: apply_failed id={} err={}", row.message_id, committed.error());
      // If even the count can't be written, the pass ends with that error, and the message's own
      // failure is then only in the log.
      VORMA_TRY(count_apply_failure(engine, row.message_id));
      report.problems.push_back(std::move(committed.error()));
      continue;
    }

    // Runs for held and quarantined messages too, as their transactions have also been committed.
    after_commit(engine, committed->post);
    // A quarantined message is counted neither as applied nor as held.
    if (std::holds_alternative<Applied>(committed->outcome)) {
      ++report.applied;
      report.gone.insert(report.gone.end(), committed->gone.begin(), committed->gone.end());
    } else if (std::holds_alternative<Hold>(committed->outcome)) {
      ++report.held;
    }
  }
  return {};
}

} // namespace vorma::app::sync
