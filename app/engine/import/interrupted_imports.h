// Imports the program did not live to finish. While a plain file imports, its
// path is kept under "import_source:" + the meeting id, noted before the
// meeting row exists. At the next start, before the unfinished meetings are
// ended, such a meeting is left 'failed' (stop cause 'interrupted') with the
// lines and audio it already had: the imports view offers to run it again, and
// start-up runs it again itself, once, when the file is still there
// (`import_retry.h`). A first run whose file that start found gone is marked so,
// and later starts say so only at debug level; it still runs again by itself
// at a start that finds the file back. While a rerun runs, the failed row is
// held: kept with its lines and audio, left out of the imports list and
// refused a Retry. The rerun's meeting replaces it once the rerun has finished;
// the failed row's note then marks that drop until its folder is gone
// (`replaced_import.h`). A rerun that does not finish gives it back, as a
// rerun that waits for the user.
//
//   VORMA_TRY(remember_import_source(pool, id, request.path, request.replaces.has_value()));
//   VORMA_ASSIGN_OR_RETURN(bool held, hold_for_rerun(pool, failed_id, id, request.path));
//   VORMA_ASSIGN_OR_RETURN(auto marked, fail_interrupted_imports(*pool));
//   VORMA_ASSIGN_OR_RETURN(auto failed, read_failed_imports(*pool));
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

inline constexpr std::string_view kImportSourcePrefix = "import_source:";
// The state of an import row whose import was cut short.
inline constexpr std::string_view kFailedImportState = "failed";

// An import row left 'failed', with the file it was made from.
struct FailedImport {
  std::string meeting_id;
  std::filesystem::path path; // empty when the file was never noted
  // The import was itself a second run, or a rerun has replaced it: start-up
  // leaves it to the user.
  bool was_rerun = false;
  // A start has found the file gone and said so.
  bool source_gone = false;
  // The rerun under way that holds the row; empty when none. A held row is
  // not offered for a Retry and counts as a rerun.
  std::string held_by = {};
  bool operator==(const FailedImport&) const = default;
};

// Notes the file the import filling `meeting_id` reads; `rerun` when it runs
// a failed import again. Failure: "Failed to note the file of import {id}: {}".
Status remember_import_source(database::DbPool& pool, std::string_view meeting_id,
                              const std::filesystem::path& path, bool rerun);

// Drops the note once the import has ended one way or the other; a missing
// note is no error. Failure: "Failed to forget the file of import {id}: {}".
Status forget_import_source(database::DbPool& pool, std::string_view meeting_id);

// Marks the failed first run `meeting_id`, whose file is `path`, as found gone
// at a start; its Retry and a later start that finds the file back still run it.
// Failure: "Failed to mark the file of import {id} as gone: {}".
Status mark_import_source_gone(database::DbPool& pool, std::string_view meeting_id,
                               const std::filesystem::path& path);

// Holds the failed import `failed_id` for its rerun `rerun_id`, which reads
// `path`: until `release_held_import` or its drop, it stays out of the imports
// list and its Retry is refused. Answers false, holding nothing, when the row
// is not a failed import, is held already or is being dropped.
// Failure: "Failed to hold the import {id} for its rerun: {}".
Result<bool> hold_for_rerun(database::DbPool& pool, std::string_view failed_id,
                            std::string_view rerun_id, const std::filesystem::path& path);

// The rerun `rerun_id` of the held import `failed_id` did not finish: the row
// is a failed import again, one whose rerun was cut short, which start-up
// leaves to the user. A row no longer held by that rerun is left alone.
// Failure: "Failed to give back the import {id} held for its rerun: {}".
Status release_held_import(database::DbPool& pool, std::string_view failed_id,
                           std::string_view rerun_id);

// Marks the failed import `meeting_id`, whose file is `path`, as being dropped
// for its rerun; the mark outlives the row, until `forget_import_source`.
// Failure: "Failed to mark the import {id} as replaced: {}".
Status mark_import_dropped(database::DbPool& pool, std::string_view meeting_id,
                           const std::filesystem::path& path);

// The ids of the imports marked as being dropped, whether or not their rows
// are still there. Failure: "Failed to read replaced imports: {}".
Result<std::vector<std::string>> read_dropped_imports(database::DbPool& pool);

// Start-up only, before anything imports: every import left recording,
// processing or crashed with a noted file becomes 'failed' (filed as an import
// when the kill came before its classification), keeping its lines,
// participants and audio, in one transaction; notes no failed row holds are
// dropped, except the marks of drops whose folder is not yet gone. Answers how
// many were marked. Failure: "Failed to mark interrupted imports: {}".
Result<std::size_t> fail_interrupted_imports(database::DbPool& pool);

// Every failed import row, held ones too, oldest first.
// Failure: "Failed to read failed imports: {}".
Result<std::vector<FailedImport>> read_failed_imports(database::DbPool& pool);

// The failed import row `meeting_id` (held or not), or nothing when it is not one.
// Failure: "Failed to read failed imports: {}".
Result<std::optional<FailedImport>> read_failed_import(database::DbPool& pool,
                                                       std::string_view meeting_id);

} // namespace vorma::app::engine
