// The synced columns of one library row as a change set would carry them.
//
//   auto values = read_stored_row(conn, *find_sync_table("segment"), id);
//   if (values && *values) use((**values)[1]);   // meetingId
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sync/apply/row_apply_context.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::sync {

// One value per synced column in catalogue order; none when no row has that
// key ("sync: read {table} failed: …").
ApplyStep<std::optional<std::vector<nlohmann::json>>>
read_stored_row(database::Connection& conn, const vorma::sync::SyncTable& table,
                std::string_view key);

// What the merge asks of a stored row before it writes: whether it is here
// and, for a table with an owner column, the owner it is stored under (none
// when that column holds no text). Only the owner is read: a row's other
// values cost a conversion each (an embedding its base64 text). A row that
// `read_stored_row` could not read (a blob where none belongs) is read whole,
// so it fails the same way.
struct StoredRowProbe {
  std::optional<std::string> owner;
};
ApplyStep<std::optional<StoredRowProbe>> probe_stored_row(database::Connection& conn,
                                                          const vorma::sync::SyncTable& table,
                                                          std::string_view key);

// The same for the rows of a table keyed by `id` with these ids, by id, in
// one statement; ids without a row are left out.
ApplyStep<std::unordered_map<std::string, std::vector<nlohmann::json>>>
read_stored_rows_by_id(database::Connection& conn, const vorma::sync::SyncTable& table,
                       std::span<const std::string> ids);

} // namespace vorma::app::sync
