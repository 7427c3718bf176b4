// Items that cannot be sent because one of their fields, or the whole message
// they made, is too large. They are listed under 'problem:oversize' in
// `sync_state` (a sorted JSON array without duplicates, absent when empty) so
// the status can name them; gathering an entity again without a size problem
// drops its records.
//
//   auto listed = read_oversize(conn);
//   VORMA_TRY(update_oversize_list(conn, {{"meeting", id}}, found));
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

inline constexpr std::string_view kOversizeKey = "problem:oversize";

// The entity whose gathering found it (its kind and id), the row (table and
// key) and the column too large; the column is empty when a whole message
// was refused.
struct Oversize {
  std::string kind;
  std::string id;
  std::string tbl;
  std::string pk;
  std::string col;
  friend auto operator<=>(const Oversize&, const Oversize&) = default;
};

// (kind, id) of an entity.
using EntityKey = std::pair<std::string, std::string>;

// The stored records; empty when the key is absent ("sync: oversize record failed: …").
std::expected<std::vector<Oversize>, std::string> read_oversize(database::Connection& conn);

// Drops the stored records of `gathered` and of every entity in `found`,
// then adds `found` ("sync: oversize record failed: …").
std::expected<void, std::string> update_oversize_list(database::Connection& conn,
                                                      const std::vector<EntityKey>& gathered,
                                                      const std::vector<Oversize>& found);

} // namespace vorma::app::sync
