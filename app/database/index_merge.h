// One bounded step of a full-text index's merge, as the pool's upkeep runs
// it on the writer between callers: FTS5's `merge` command with a small page
// budget, in a transaction of its own.
//
//   auto merged = merge_index_step(writer, "segment_fts");
//   if (merged && *merged) ...;   // more may be due: step again later
#pragma once

#include <string_view>

#include "app/database/connection.h"
#include "vorma-core/error.h"

namespace vorma::app::database {

// Leaf pages one step asks FTS5 to write. FTS5 stops a merge only between
// terms, so a step writes at least one term's whole list: where lists are
// long (a common word in a large library) that list is the step, whatever
// the budget. Where they are short, a smaller budget means shorter steps
// and more of them (each also rewrites the first page of every segment it
// reads from and commits on its own).
inline constexpr int kMergeStepPages = 4;

// Runs one step on `index` (an FTS5 table whose own automatic merge is off)
// and commits it. True when it merged anything, so that more may be due;
// false when the index had nothing left to merge. Errors: the begin, the
// merge command's or the commit's, with nothing of the step kept.
Result<bool> merge_index_step(Connection& writer, std::string_view index);

} // namespace vorma::app::database
