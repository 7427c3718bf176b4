#include "app/engine/import/interrupted_imports.h"

#include <optional>
#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_sync_keys.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vorma_app::engine::import::recovery";

// The note's value: which run it is, then the path as the file system spells it.
constexpr std::string_view kFirstRun = "new:";
constexpr std::string_view kRerun = "rerun:";
// A first run whose file a start found gone.
constexpr std::string_view kSourceGone = "gone:";
// A rerun has replaced the import: its row and folder are going, in that order.
constexpr std::string_view kDropped = "drop:";
// A rerun is under way: the rerun's meeting id, ':', then the path.
constexpr std::string_view kHeld = "rerunning:";

std::string held_note_head(std::string_view rerun_id) {
  return std::string(kHeld) + std::string(rerun_id) + ":";
}

std::string note_key(std::string_view meeting_id) {
  return std::string(kImportSourcePrefix) + std::string(meeting_id);
}

FailedImport failed_import_of(std::string meeting_id, std::string_view note) {
  FailedImport failed{.meeting_id = std::move(meeting_id), .path = {}, .was_rerun = false};
  if (note.starts_with(kRerun) || note.starts_with(kDropped)) {
    failed.was_rerun = true;
    failed.path = fs::path(std::string(note.substr(note.find(':') + 1)));
  } else if (note.starts_with(kFirstRun)) {
    failed.path = fs::path(std::string(note.substr(kFirstRun.size())));
  } else if (note.starts_with(kSourceGone)) {
    failed.path = fs::path(std::string(note.substr(kSourceGone.size())));
    failed.source_gone = true;
  } else if (note.starts_with(kHeld)) {
    const auto rest = note.substr(kHeld.size());
    const auto colon = rest.find(':');
    failed.was_rerun = true;
    failed.held_by = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos)
      failed.path = fs::path(std::string(rest.substr(colon + 1)));
  }
  return failed;
}

// Failed import rows with their notes (NULL when the file was never noted).
constexpr std::string_view kFailedSql =
    "SELECT m.id, s.v FROM meeting m LEFT JOIN sync_state s ON s.k = 'import_source:' || m.id "
    "WHERE m.state = 'failed' AND m.contentKind = 'import'";

Result<std::vector<FailedImport>> collect_failed(database::Statement& stmt) {
  std::vector<FailedImport> found;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
    VORMA_ASSIGN_OR_RETURN(auto note, stmt.get<std::optional<std::string>>(1));
    found.push_back(failed_import_of(std::move(id), note.value_or("")));
  }
  return found;
}

// The imports a killed run left unfinished, with their notes. Matched by
// source, not kind: a run killed before it classified its meeting left the
// note and a row that is not yet filed as an import.
Result<std::vector<FailedImport>> interrupted_imports(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(auto stmt,
                         conn.prepare("SELECT m.id, s.v FROM meeting m JOIN sync_state s "
                                      "ON s.k = 'import_source:' || m.id "
                                      "WHERE m.state IN ('recording', 'processing', 'crashed') "
                                      "AND m.source = 'imported' ORDER BY m.rowid"));
  return collect_failed(stmt);
}

// The row stays as the record of the failure, without an end, so nothing
// takes it for a meeting; the lines, speakers and audio the cut-short run
// made stay with it until a rerun's meeting replaces it, since the file may
// be gone by then. An unclassified row is filed as the import it was.
Status mark_failed(database::Connection& conn, const FailedImport& killed) {
  std::optional<std::string> file_name;
  if (!killed.path.filename().empty()) file_name = killed.path.filename().string();
  VORMA_TRY(database::run_statement(conn,
                                    "UPDATE meeting SET state = 'failed', endedAt = NULL, "
                                    "stopCause = 'interrupted', contentKind = 'import', "
                                    "sourceFilename = COALESCE(sourceFilename, ?2) WHERE id = ?1",
                                    killed.meeting_id, file_name));
  return meetings::clear_import_recorded(conn, killed.meeting_id);
}

Result<std::size_t> mark_in_transaction(database::Connection& conn) {
  VORMA_ASSIGN_OR_RETURN(auto tx, conn.begin());
  VORMA_ASSIGN_OR_RETURN(auto killed, interrupted_imports(conn));
  for (const auto& row : killed)
    VORMA_TRY(mark_failed(conn, row));
  // No import runs yet: a note that no failed row holds is left over from an
  // import that ended before its note could go, or that was killed before its
  // meeting existed. A drop's mark stays without its row: it names a folder
  // still to remove.
  VORMA_TRY(database::run_statement(
      conn, "DELETE FROM sync_state WHERE substr(k, 1, 14) = 'import_source:' "
            "AND substr(v, 1, 5) <> 'drop:' "
            "AND substr(k, 15) NOT IN (SELECT id FROM meeting WHERE state = 'failed')"));
  VORMA_TRY(database::commit_transaction(tx));
  return killed.size();
}

// Sets the import's note, whatever it held before.
Status write_note(database::DbPool& pool, std::string_view meeting_id, const std::string& note) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_TRY(database::run_statement(writer.connection(),
                                    "INSERT INTO sync_state (k, v) VALUES (?1, ?2) "
                                    "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                    note_key(meeting_id), note));
  return {};
}

// Writes the import's note as `mark` and the file's path; `what` names the mark in the failure.
Status write_marked_note(database::DbPool& pool, std::string_view meeting_id, std::string_view mark,
                         const fs::path& path, const std::string& what) {
  if (auto written = write_note(pool, meeting_id, std::string(mark) + path.string()); !written)
    return fail("Failed to mark {}: {}", what, written.error().message);
  return {};
}

} // namespace

Status remember_import_source(database::DbPool& pool, std::string_view meeting_id,
                              const fs::path& path, bool rerun) {
  const std::string note = std::string(rerun ? kRerun : kFirstRun) + path.string();
  if (auto written = write_note(pool, meeting_id, note); !written)
    return fail("Failed to note the file of import {}: {}", meeting_id, written.error().message);
  return {};
}

Status forget_import_source(database::DbPool& pool, std::string_view meeting_id) {
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_TRY(database::run_statement(writer.connection(), "DELETE FROM sync_state WHERE k = ?1",
                                      note_key(meeting_id)));
    return {};
  };
  if (auto done = run(); !done)
    return fail("Failed to forget the file of import {}: {}", meeting_id, done.error().message);
  return {};
}

Status mark_import_source_gone(database::DbPool& pool, std::string_view meeting_id,
                               const fs::path& path) {
  return write_marked_note(pool, meeting_id, kSourceGone, path,
                           "the file of import " + std::string(meeting_id) + " as gone");
}

Result<bool> hold_for_rerun(database::DbPool& pool, std::string_view failed_id,
                            std::string_view rerun_id, const fs::path& path) {
  auto run = [&]() -> Result<bool> {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    VORMA_ASSIGN_OR_RETURN(
        auto changed,
        database::run_statement(
            writer.connection(),
            "INSERT INTO sync_state (k, v) SELECT ?1, ?2 WHERE EXISTS (SELECT 1 FROM meeting "
            "WHERE id = ?3 AND state = 'failed' AND contentKind = 'import') "
            "ON CONFLICT(k) DO UPDATE SET v = excluded.v "
            "WHERE substr(v, 1, 10) <> 'rerunning:' AND substr(v, 1, 5) <> 'drop:'",
            note_key(failed_id), held_note_head(rerun_id) + path.string(), failed_id));
    return changed != 0;
  };
  auto held = run();
  if (!held)
    return fail("Failed to hold the import {} for its rerun: {}", failed_id, held.error().message);
  return held;
}

Status release_held_import(database::DbPool& pool, std::string_view failed_id,
                           std::string_view rerun_id) {
  auto run = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
    const std::string head = held_note_head(rerun_id);
    VORMA_TRY(database::run_statement(writer.connection(),
                                      "UPDATE sync_state SET v = ?3 || substr(v, length(?2) + 1) "
                                      "WHERE k = ?1 AND substr(v, 1, length(?2)) = ?2",
                                      note_key(failed_id), head, kRerun));
    return {};
  };
  if (auto released = run(); !released)
    return fail("Failed to give back the import {} held for its rerun: {}", failed_id,
                released.error().message);
  return {};
}

Status mark_import_dropped(database::DbPool& pool, std::string_view meeting_id,
                           const fs::path& path) {
  return write_marked_note(pool, meeting_id, kDropped, path,
                           "the import " + std::string(meeting_id) + " as replaced");
}

Result<std::vector<std::string>> read_dropped_imports(database::DbPool& pool) {
  auto read = [&]() -> Result<std::vector<std::string>> {
    VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
    VORMA_ASSIGN_OR_RETURN(auto stmt,
                           reader->prepare_cached("SELECT substr(k, 15) FROM sync_state "
                                                  "WHERE substr(k, 1, 14) = 'import_source:' "
                                                  "AND substr(v, 1, 5) = 'drop:' ORDER BY k"));
    std::vector<std::string> ids;
    for (;;) {
      VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
      if (!row) break;
      VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
      ids.push_back(std::move(id));
    }
    return ids;
  };
  auto found = read();
  if (!found) return fail("Failed to read replaced imports: {}", found.error().message);
  return found;
}

Result<std::size_t> fail_interrupted_imports(database::DbPool& pool) {
  std::size_t marked = 0;
  {
    auto writer = pool.lock_writer();
    if (!writer) return fail("Failed to mark interrupted imports: {}", writer.error().message);
    auto done = mark_in_transaction(writer->connection());
    if (!done) return fail("Failed to mark interrupted imports: {}", done.error().message);
    marked = *done;
  }
  if (marked != 0)
    log::warn(kTarget,
              "import: {} import(s) cut short by the end of the previous run marked failed",
              marked);
  return marked;
}

Result<std::vector<FailedImport>> read_failed_imports(database::DbPool& pool) {
  auto read = [&]() -> Result<std::vector<FailedImport>> {
    VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
    VORMA_ASSIGN_OR_RETURN(auto stmt,
                           reader->prepare_cached(std::string(kFailedSql) + " ORDER BY m.rowid"));
    return collect_failed(stmt);
  };
  auto found = read();
  if (!found) return fail("Failed to read failed imports: {}", found.error().message);
  return found;
}

Result<std::optional<FailedImport>> read_failed_import(database::DbPool& pool,
                                                       std::string_view meeting_id) {
  auto read = [&]() -> Result<std::vector<FailedImport>> {
    VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
    VORMA_ASSIGN_OR_RETURN(auto stmt,
                           reader->prepare_cached(std::string(kFailedSql) + " AND m.id = ?1"));
    VORMA_TRY(stmt.bind_all(meeting_id));
    return collect_failed(stmt);
  };
  auto found = read();
  if (!found) return fail("Failed to read failed imports: {}", found.error().message);
  if (found->empty()) return std::optional<FailedImport>();
  return std::optional<FailedImport>(std::move(found->front()));
}

} // namespace vorma::app::engine
