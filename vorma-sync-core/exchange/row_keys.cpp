/*
 * Breaks the key text of a synced row into its key columns and their values, and refuses malformed
 * text instead of repairing it. key_columns looks for the bar before it splits, because
 * split_link_key cannot report a missing one, and then holds both halves to the same check as a
 * plain id.
 */
#include "vorma-sync-core/exchange/row_keys.h"

namespace vorma::sync {

std::optional<std::string> check_id(std::string_view id) {
  if (id.empty() || id.size() > 128 || id.find('|') != std::string_view::npos)
    return std::string("sync: refused a bad id");
  return std::nullopt;
}

std::vector<std::string_view> key_column_names(const SyncTable& table) {
  if (!table.key_columns) return {"id"};
  return {table.key_columns->first, table.key_columns->second};
}

std::pair<std::string_view, std::string_view> split_link_key(std::string_view pk) {
  const auto bar = pk.find('|');
  if (bar == std::string_view::npos) return {pk, std::string_view()};
  return {pk.substr(0, bar), pk.substr(bar + 1)};
}

std::expected<std::vector<std::pair<std::string_view, std::string>>, std::string>
key_columns(const SyncTable& table, std::string_view pk) {
  if (!table.key_columns) {
    if (auto refused = check_id(pk)) return std::unexpected(std::move(*refused));
    return std::vector<std::pair<std::string_view, std::string>>{{"id", std::string(pk)}};
  }
  if (pk.find('|') == std::string_view::npos)
    return std::unexpected("sync: refused a bad " + std::string(table.name) + " key");
  // The split stops at the first bar, so "m1|t1|x" gives "m1" and "t1|x", and check_id refuses the
  // second half for its bar.
  const auto [first, second] = split_link_key(pk);
  for (auto half : {first, second})
    if (auto refused = check_id(half)) return std::unexpected(std::move(*refused));
  return std::vector<std::pair<std::string_view, std::string>>{
      {table.key_columns->first, std::string(first)},
      {table.key_columns->second, std::string(second)}};
}

} // namespace vorma::sync
