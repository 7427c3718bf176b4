// A row as a snapshot sends it: every synced field with the clock the row
// already has here (the zero clock for a row never gathered). Nothing is
// ticked and nothing is written, so a snapshot repeats what the row's last
// change said. A field too large to travel makes an oversize record instead.
// Reading the row's stored state needs the connection; writing the change
// does not, so it may run on another thread.
//
//   VORMA_TRY(encode_row_with_clocks(conn, row, {"meeting", id}, changes, oversize));
//   auto read = with_stored_state(conn, std::move(row), {"meeting", id});   // then anywhere:
//   VORMA_TRY(encode_row_with_clocks(std::move(*read), changes, oversize));
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/sync/engine/oversize.h"
#include "app/sync/gather/row_diff.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// A row with what `sync_row` holds for it and the item it belongs to.
struct RowWithState {
  SyncedRow row;
  std::optional<SyncRowState> stored;
  EntityKey owner;
};

// (`read_sync_row`'s texts)
SyncStep<RowWithState> with_stored_state(database::Connection& conn, SyncedRow row,
                                         EntityKey owner);

// Appends the row's change, written, to `rows`, or one record to `oversize`
// ("sync: {table}/{pk}.{column} has no clock"). Touches nothing else.
std::expected<void, std::string> encode_row_with_clocks(RowWithState read,
                                                        std::vector<vorma::sync::WrittenRow>& rows,
                                                        std::vector<Oversize>& oversize);

// Both in one (and `read_sync_row`'s texts).
std::expected<void, std::string>
encode_row_with_clocks(database::Connection& conn, const SyncedRow& row, const EntityKey& owner,
                       std::vector<vorma::sync::WrittenRow>& rows,
                       std::vector<Oversize>& oversize);

} // namespace vorma::app::sync
