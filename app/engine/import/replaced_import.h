// Dropping the failed import a rerun replaces, once the rerun has finished:
// its row (with the lines and speakers hanging off it) and then its audio
// folder. The failed row's note is turned into a mark of the drop first and
// goes only with the folder, so a kill between the two steps leaves a mark
// that the next start finishes from; a folder without a row and without a
// mark is never removed here, as it may hold the only copy of a recording.
// A rerun the program did not live to finish is dropped the same way at the
// next start, and the import it was to replace kept.
//
//   VORMA_ASSIGN_OR_RETURN(bool gone, drop_replaced_import(pool, audio_dir, failed_id));
//   VORMA_ASSIGN_OR_RETURN(auto finished, finish_dropped_imports(pool, audio_dir)); // start-up
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

// Drops the failed import `meeting_id`; answers whether its row went. A row
// that is not (or no longer) a failed import is left alone: false. Without its
// mark, nothing goes. A folder that cannot be removed is logged and keeps the
// mark for the next start. Failures: the note's read, the mark's, and the row
// delete's texts.
Result<bool> drop_replaced_import(database::DbPool& pool, const std::filesystem::path& audio_dir,
                                  std::string_view meeting_id);

// Start-up only, before the unfinished meetings are looked at. First every
// import held for a rerun is settled: when the rerun's meeting has ended, the
// held import is dropped; otherwise the rerun's row and folder go (a row that
// is no import is left alone) and the held import is a failed one again,
// whose rerun was cut short. Then every marked drop is finished (the row when
// it is still a failed import, then the folder); answers how many drops
// ended. A marked row that is no longer a failed import keeps its row and
// folder and loses the mark. Each step's failure is logged and keeps its
// mark; the answer's failure is the reads' of the held imports and the marks.
Result<std::size_t> finish_dropped_imports(database::DbPool& pool,
                                           const std::filesystem::path& audio_dir);

} // namespace vorma::app::engine
