// The received lines that are new here: neither stored nor with a sync
// state. A first full sync sends hundreds of thousands; each would otherwise
// be looked up twice on its own (its stored row, its sync state) only to be
// found missing. Read for a whole change set in a few statements.
//
//   VORMA_ASSIGN_OR_RETURN(context.fresh_lines, find_fresh_lines(conn, changeset));
#pragma once

#include <string_view>
#include <unordered_set>

#include "app/sync/apply/row_apply_context.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// The keys (views into `changeset`) of its line rows that this library holds
// neither as lines nor in sync_row ("sync: read segment failed: …").
ApplyStep<std::unordered_set<std::string_view>>
find_fresh_lines(database::Connection& conn, const vorma::sync::Changeset& changeset);

} // namespace vorma::app::sync
