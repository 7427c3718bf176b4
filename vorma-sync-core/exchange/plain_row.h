// A row change in the compact form the change-set writer gives it, read
// without the general JSON reader: every received snapshot line takes this
// way, and building the whole JSON value first was most of the reading.
//
//   if (auto row = read_plain_row(text)) use(*row);
//   else /* the general reader reads it, and gives any refusal */;
//
// Only the exact form is taken: the keys in the writer's order, no white
// space, printable ASCII texts with the short escapes, scalar values. Any
// other text, valid or not, gives none, so the result is always what the
// general reader makes of the same text.
#pragma once

#include <optional>
#include <string_view>

#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::sync {

std::optional<RowChange> read_plain_row(std::string_view text);

} // namespace vorma::sync
