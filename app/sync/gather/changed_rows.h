// Which rows of a marked meeting gathering has to read. The schema's
// triggers note the rows written since a meeting was last gathered
// (`sync_changed_row`) and the meetings whose every row is read again
// (`sync_reread_meeting`, and any meeting never offered); every other row
// still holds the values whose digests `sync_row` stores for it, so it would
// yield nothing and is not read at all.
//
//   VORMA_ASSIGN_OR_RETURN(auto reads, rows_to_read(conn, meeting_id));
//   if (reads.whole) ... read_child_rows ...
//   else for each table in reads.tables ... read_changed_child_rows ...
//   VORMA_TRY(forget_changed_rows(conn, meeting_id));   // once they are diffed
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "app/sync/store/sync_rows.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct RowsToRead {
  bool whole = false;
  // Without `whole`: the tables with changed rows of the meeting.
  std::set<std::string, std::less<>> tables;
};

// ("sync: read changed rows failed: …")
SyncStep<RowsToRead> rows_to_read(database::Connection& conn, std::string_view meeting_id);

// The meeting's notes of changed rows go, inside the caller's savepoint,
// once its rows were compared with their stored digests ("sync: clear
// changed rows failed: …").
SyncStep<void> forget_changed_rows(database::Connection& conn, std::string_view meeting_id);

} // namespace vorma::app::sync
