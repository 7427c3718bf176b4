// Reading a large change set on several threads. Its text is split, without
// being read, into the rows and everything else; the rows are read apart by
// the caller's runner, and the change set is put together from them. The
// answer is always what read_changeset gives: a text the split does not
// understand, and any part that does not read, go to read_changeset whole.
//
//   auto read = read_changeset_in_parts(payload, [&](std::size_t n, const auto& work) {
//     /* run work(begin, end) over [0, n), on as many threads as wanted */
//   });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/part_runner.h"

namespace vorma::sync {

// The object form of a change set cut at its top level: the texts of its
// rows and refs, and the rest as the change set it makes without them.
struct ChangesetParts {
  std::vector<std::string_view> rows;
  std::vector<std::string_view> refs;
  std::string rest; // a change set text with empty rows and refs
};

// None for a text whose top level is not a plain object of the change set's
// known keys, each once, with rows and refs as arrays, or whose rows nest
// deeper than they may inside a change set.
std::optional<ChangesetParts> split_changeset(std::string_view text);

// What read_changeset(text) gives, the rows read through `run`.
SyncResult<Changeset> read_changeset_in_parts(std::string_view text, const PartRunner& run);

} // namespace vorma::sync
