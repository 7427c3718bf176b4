// A row as a snapshot sends it: every synced field with the clock the row
// already has here (the zero clock for a row never gathered). Nothing is
// ticked and nothing is written, so a snapshot repeats what the row's last
// change said. A field too large to travel makes an oversize record instead.
//
//   VORMA_TRY(encode_row_with_clocks(conn, row, {"meeting", id}, changes, oversize));
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/sync/engine/oversize.h"
#include "app/sync/gather/row_diff.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Appends the row's change, written, to `rows`, or one record to `oversize`
// ("sync: {table}/{pk}.{column} has no clock", `read_sync_row`'s texts).
std::expected<void, std::string>
encode_row_with_clocks(database::Connection& conn, const SyncedRow& row, const EntityKey& owner,
                       std::vector<vorma::sync::WrittenRow>& rows,
                       std::vector<Oversize>& oversize);

} // namespace vorma::app::sync
