// The key text of a synced row: its id, or for a link table the two key
// values joined by '|'. Received keys are checked before they name anything.
//
//   auto pairs = key_columns(*find_sync_table("meeting_tag"), "m1|t1");
//   // {("meetingId", "m1"), ("tagId", "t1")}
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::sync {

// None when the id is 1 to 128 bytes without '|'; else "sync: refused a bad id".
std::optional<std::string> check_id(std::string_view id);

// ["id"], or the link table's two key columns.
std::vector<std::string_view> key_column_names(const SyncTable& table);

// The (column, value) pairs of a received key; a refusal text for a bad id or
// a link key without '|' ("sync: refused a bad {table} key").
std::expected<std::vector<std::pair<std::string_view, std::string>>, std::string>
key_columns(const SyncTable& table, std::string_view pk);

// A link key split at its first '|'; without one, the whole and "".
std::pair<std::string_view, std::string_view> split_link_key(std::string_view pk);

} // namespace vorma::sync
