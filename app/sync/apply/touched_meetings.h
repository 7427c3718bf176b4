// The meetings a received row belongs to: named by its owner column in the
// row itself, by its key, or by the stored row it would change.
//
//   std::set<std::string> meetings;
//   VORMA_TRY(collect_touched_meetings(conn, row, meetings));
#pragma once

#include <set>
#include <string>

#include "app/sync/apply/row_apply_context.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

// Adds the meeting ids (tags and dictations have none); the key and stored
// row reads' texts on failure.
ApplyStep<void> collect_touched_meetings(database::Connection& conn,
                                         const vorma::sync::RowChange& row,
                                         std::set<std::string>& into);

} // namespace vorma::app::sync
