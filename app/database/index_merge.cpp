#include "app/database/index_merge.h"

#include <sqlite3.h>

#include <string>

namespace vorma::app::database {

Result<bool> merge_index_step(Connection& writer, std::string_view index) {
  auto tx = writer.begin();
  if (!tx) return fail("search index merge could not begin: {}", tx.error().message);
  const long long before = sqlite3_total_changes64(writer.raw());
  const std::string quoted = "\"" + std::string(index) + "\"";
  if (auto stepped =
          writer.execute("INSERT INTO " + quoted + " (" + quoted + ", rank) VALUES ('merge', " +
                         std::to_string(kMergeStepPages) + ")");
      !stepped)
    return fail("search index merge of {} failed: {}", index, stepped.error().message);
  // The command counts as one change of its own; a step that merged
  // anything counts at least one more.
  const bool worked = sqlite3_total_changes64(writer.raw()) - before >= 2;
  if (auto committed = commit_transaction(*tx); !committed)
    return fail("search index merge could not commit: {}", committed.error().message);
  return worked;
}

} // namespace vorma::app::database
