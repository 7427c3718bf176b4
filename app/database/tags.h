// Tags: the user's own labels for meetings, each with a name (unique under the
// database's NOCASE collation) and a colour hue fixed when the tag is made.
//
//   auto tag = upsert_tag(tx.connection(), "Customer calls");   // created, or the existing one
//   if (!tag) return std::unexpected(tag.error());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::database {

class Connection;
class Statement;

// A `tag` row.
struct Tag {
  std::string id;
  std::string name;
  std::int64_t hue = 0;
  double created_at = 0;

  bool operator==(const Tag&) const = default;
};

// The colour hue (0 to 359) of a name: 32-bit FNV-1a over the UTF-8 bytes of
// the fully lower-cased name, modulo 360; the empty name gives 61. Names that
// differ only in letter case share a hue.
int hue_for_name(std::string_view name);

// Reads the current row of a statement selecting (id, name, hue, createdAt):
// texts as valid UTF-8, hue as an integer, createdAt as a number. Any other
// column type is an error.
Result<Tag> tag_from_row(const Statement& stmt);

// Creates the tag `name` (already trimmed) on the caller's connection or open
// transaction, or, when a tag of that name exists under NOCASE, gives that tag
// unchanged (its own letter case, hue and creation time).
// Error: "Failed to upsert tag {name}: {error}".
Result<Tag> upsert_tag(Connection& conn, std::string_view name);

} // namespace vorma::app::database
