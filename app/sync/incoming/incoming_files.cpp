/*
 * Names the files of the incoming recordings folder and decides which are deleted and which are
 * moved aside. Both the full clear and the sweep pass audio to keep_incoming_file, which moves a
 * file and never overwrites an earlier one knowingly. The sweep asks two tables about each .m4a: a
 * pending sync_inbox row means it is still awaited, a sync_ledger row means its message was
 * applied, and with neither the audio is kept. Files and ledger rows meet through the message id
 * in the file's stem. File trouble is logged or passed over, while database errors go back to the
 * caller.
 */
#include "app/sync/incoming/incoming_files.h"

#include <set>
#include <vector>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/recording_meta.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/stream_io.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";
constexpr std::uint64_t kStagedLifetimeMs = 2'592'000'000; // 30 days

// The `file` names of pending staged recordings; payloads that do not read are skipped.
std::expected<std::set<std::string>, std::string> waiting_files(database::Connection& conn) {
  std::set<std::string> names;
  auto stmt =
      conn.prepare_cached("SELECT payload FROM sync_inbox WHERE kind = ?1 AND state = 'pending'");
  if (!stmt) return sync_db_failure("read staged recordings", stmt.error());
  if (auto bound = stmt->bind_all(std::int64_t{vorma::sync::kKindStagedRecording}); !bound)
    return sync_db_failure("read staged recordings", bound.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return sync_db_failure("read staged recordings", row.error());
    if (!*row) break;
    // SQLite's column memory holds only until the next step, so the row is decoded and its name
    // copied within this turn of the loop.
    const auto blob = stmt->column_blob(0);
    auto staged = vorma::sync::decode_staged_recording(
        std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    // A file whose payload does not decode is absent from the set, so the sweep treats its .m4a as
    // unclaimed and asks the ledger about it.
    if (staged) names.insert(staged->file);
  }
  return names;
}

// Whether the message named by a staged file's stem was applied: its audio
// then reached the library and the file may go.
std::expected<bool, std::string> was_applied(database::Connection& conn, std::string_view stem) {
  auto found = database::query_value<std::int64_t>(
      conn, "SELECT 1 FROM sync_ledger WHERE message_id = ?1", stem);
  if (!found) return sync_db_failure("read ledger", found.error());
  // The outer result carries a database error and the inner optional says whether a row exists, so
  // an unknown id gives false, not an error.
  return found->has_value();
}

} // namespace

std::filesystem::path part_file_path(const std::filesystem::path& incoming,
                                     const IncomingMessageId& message_id) {
  return incoming / (vorma::sync::to_hex(message_id) + ".part");
}

std::filesystem::path staged_recording_path(const std::filesystem::path& incoming,
                                            const IncomingMessageId& message_id) {
  return incoming / vorma::sync::staged_file_name(message_id);
}

std::filesystem::path kept_dir(const std::filesystem::path& incoming) {
  // With "/data/sync/incoming" this gives "/data/sync/kept". The path must not end in a separator,
  // since parent_path would then only strip that and place the folder inside the incoming one.
  return incoming.parent_path() / "kept";
}

void remove_incoming_file(const std::filesystem::path& path) {
  std::error_code failed;
  std::filesystem::remove(path, failed);
  if (!failed || failed == std::errc::no_such_file_or_directory) return;
  log::warn(kTarget, "sync: incoming_remove_failed err={}", failed.message());
}

std::optional<std::filesystem::path> keep_incoming_file(const std::filesystem::path& incoming,
                                                        const std::filesystem::path& file) {
  std::error_code failed;
  // An absent file gives none without a warning, so callers need not check first.
  if (!std::filesystem::exists(file, failed)) return std::nullopt;
  const auto kept = kept_dir(incoming);
  // The call returns false for a folder that already exists, so only the error code tells a
  // failure.
  std::filesystem::create_directories(kept, failed);
  if (failed) {
    log::warn(kTarget, "sync: recording_keep_failed file={} err={}", file.string(),
              failed.message());
    return std::nullopt;
  }
  auto target = kept / file.filename();
  // Rename replaces an existing target, so a free name is sought first: ab.m4a, then ab-1.m4a,
  // then ab-2.m4a.
  for (int n = 1; std::filesystem::exists(target, failed); ++n)
    target = kept / fmt::format("{}-{}{}", file.stem().string(), n, file.extension().string());
  // A rename cannot cross file systems; the kept folder being a sibling of the incoming one is
  // what normally lets this work without copying.
  std::filesystem::rename(file, target, failed);
  if (failed) {
    log::warn(kTarget, "sync: recording_keep_failed file={} err={}", file.string(),
              failed.message());
    return std::nullopt;
  }
  log::warn(kTarget, "sync: recording_kept file={}", target.string());
  return target;
}

std::optional<std::filesystem::path> keep_incoming_file(const SyncEngine& engine,
                                                        const std::filesystem::path& file) {
  return keep_incoming_file(engine.incoming_dir, file);
}

void clear_incoming(SyncEngine& engine) {
  // The hook is optional, so it is tested before the call.
  if (engine.collector.hooks.drop_companion_imports)
    engine.collector.hooks.drop_companion_imports();
  std::error_code failed;
  // Paths are gathered before anything moves, because a directory iterator need not reflect
  // changes made while it runs.
  std::vector<std::filesystem::path> staged;
  for (std::filesystem::directory_iterator entries(engine.incoming_dir, failed), end;
       !failed && entries != end; entries.increment(failed)) {
    if (entries->path().extension() == ".m4a") staged.push_back(entries->path());
  }
  for (const auto& file : staged)
    (void)keep_incoming_file(engine.incoming_dir, file);
  // A listing error, such as a folder that does not exist, must not be mistaken for the outcome of
  // the removal.
  failed.clear();
  std::filesystem::remove_all(engine.incoming_dir, failed);
  if (failed && failed != std::errc::no_such_file_or_directory)
    log::warn(kTarget, "sync: incoming_clear_failed err={}", failed.message());
}

std::expected<std::uint64_t, std::string> sweep_incoming(database::Connection& conn,
                                                         const std::filesystem::path& incoming,
                                                         std::uint64_t now_ms) {
  // Unsigned subtraction would wrap for a clock below 30 days, so the cut-off stops at 0. For
  // now_ms 1767000000000 it is 1764408000000, compared below as 1764408000.0 because received_at
  // is in seconds.
  const std::uint64_t cut_off_ms = now_ms > kStagedLifetimeMs ? now_ms - kStagedLifetimeMs : 0;
  // Every state expires here, quarantined rows included. The comparison is strict, so a row
  // exactly 30 days old stays.
  auto expired = database::run_statement(
      conn, "DELETE FROM sync_inbox WHERE kind = ?1 AND received_at < ?2",
      std::int64_t{vorma::sync::kKindStagedRecording}, static_cast<double>(cut_off_ms) / 1000.0);
  if (!expired) return sync_db_failure("expire staged recordings", expired.error());
  const auto rows = static_cast<std::uint64_t>(*expired);

  // Read after the deletion, so the audio of a row that has just expired counts as unclaimed in
  // this same sweep.
  VORMA_ASSIGN_OR_RETURN(auto waiting, waiting_files(conn));

  std::error_code failed;
  std::filesystem::directory_iterator entries(incoming, failed);
  // A folder that cannot be opened is no error: the expired rows are still reported.
  if (failed) return rows;
  std::vector<std::filesystem::path> leftovers;
  std::vector<std::filesystem::path> unclaimed;
  // This pass only sorts paths into two lists; files are touched after the iteration ends. If
  // listing breaks off midway, what was found so far is still handled.
  for (std::filesystem::directory_iterator end; entries != end; entries.increment(failed)) {
    if (failed) break;
    const auto& path = entries->path();
    const auto extension = path.extension().string();
    if (extension == ".part") {
      leftovers.push_back(path);
    } else if (extension == ".m4a" && !waiting.contains(path.filename().string())) {
      unclaimed.push_back(path);
    }
  }
  for (const auto& path : leftovers)
    remove_incoming_file(path);
  for (const auto& path : unclaimed) {
    // A ledger error ends the sweep here. Files not yet reached stay in the folder for a later
    // one.
    VORMA_ASSIGN_OR_RETURN(auto applied, was_applied(conn, path.stem().string()));
    if (applied) {
      remove_incoming_file(path);
    } else {
      (void)keep_incoming_file(incoming, path);
    }
  }
  // Counts the files chosen, even if removing or moving one of them failed.
  const std::uint64_t files = leftovers.size() + unclaimed.size();
  if (rows + files > 0) log::info(kTarget, "sync: incoming_swept rows={} files={}", rows, files);
  return rows + files;
}

Status sweep_incoming_step(database::Connection& conn, const std::filesystem::path& incoming,
                           std::uint64_t now_ms) {
  auto swept = sweep_incoming(conn, incoming, now_ms);
  // The count is dropped; only the error text is passed on.
  if (!swept) return fail(std::move(swept.error()));
  return {};
}

} // namespace vorma::app::sync
