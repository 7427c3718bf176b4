// Imports the program did not live to finish. While a plain file imports, its
// path is kept under "import_source:" + the meeting id, noted before the
// meeting row exists. At the next start, before the unfinished meetings are
// ended, such a meeting is left 'failed' (stop cause 'interrupted') with the
// lines and audio it already had: the imports view offers to run it again, and
// start-up runs it again itself, once, when the file is still there
// (`import_retry.h`). A first run whose file that start found gone is marked so,
// and later starts say so only at debug level; it still runs again by itself
// at a start that finds the file back. The rerun's meeting replaces the failed
// row and its files; the failed row's note then marks that drop until its
// folder is gone (`replaced_import.h`).
//
//   VORMA_TRY(remember_import_source(pool, id, request.path, request.replaces.has_value()));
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

// Every failed import row, oldest first. Failure: "Failed to read failed imports: {}".
Result<std::vector<FailedImport>> read_failed_imports(database::DbPool& pool);

// The failed import row `meeting_id`, or nothing when it is not one.
// Failure: "Failed to read failed imports: {}".
Result<std::optional<FailedImport>> read_failed_import(database::DbPool& pool,
                                                       std::string_view meeting_id);

} // namespace vorma::app::engine
