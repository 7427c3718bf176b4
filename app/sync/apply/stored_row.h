// The synced columns of one library row as a change set would carry them.
//
//   auto values = read_stored_row(conn, *find_sync_table("segment"), id);
//   if (values && *values) use((**values)[1]);   // meetingId
#pragma once

#include <optional>
#include <string_view>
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

} // namespace vorma::app::sync
