// One snapshot message being filled. Items (a meeting with its rows, or a
// dictation) are added whole: an item that would take the message past its
// row or byte limit closes it and starts the next one, and an item alone in
// an empty message is always taken, so an item larger than the limits goes
// out in a message of its own. A row already in the message (a tag two
// meetings share) travels once.
//
//   SnapshotBatch batch(limits.snapshot_max_rows, limits.snapshot_max_bytes);
//   auto added = add_snapshot_item(batch, id, parents, own);
//   if (added.finished) queue(*added.finished);
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

// What a message starts at before any row: room for its frame.
inline constexpr std::uint64_t kSnapshotBaseBytes = 1024;

struct SnapshotBatch {
  SnapshotBatch(std::uint64_t row_limit, std::uint64_t byte_limit)
      : row_limit(row_limit), byte_limit(byte_limit) {}

  std::vector<vorma::sync::RowChange> rows;
  std::vector<std::string> texts;           // each row's text, written once
  std::vector<vorma::sync::RowChange> refs; // snapshots send none
  std::vector<std::string> items; // meeting or dictation ids, in the order added
  std::set<std::pair<std::string, std::string>> seen; // (table, pk) of rows
  std::uint64_t row_limit;
  std::uint64_t byte_limit;
  std::uint64_t row_count = 0;
  std::uint64_t byte_estimate = kSnapshotBaseBytes;

  // Moves the message out and leaves this one empty with the same limits.
  SnapshotBatch hand_on();
};

struct SnapshotItemAdded {
  std::optional<SnapshotBatch> finished; // the message the item did not fit into
  std::uint64_t bytes = 0;               // what the item added to the estimate
};

// Parent rows first, then the item's own rows.
SnapshotItemAdded add_snapshot_item(SnapshotBatch& batch, std::string item,
                                    std::vector<vorma::sync::RowChange> parents,
                                    std::vector<vorma::sync::RowChange> own);
// The same for rows already written, whose texts the message reuses.
SnapshotItemAdded add_written_snapshot_item(SnapshotBatch& batch, std::string item,
                                            std::vector<vorma::sync::WrittenRow> parents,
                                            std::vector<vorma::sync::WrittenRow> own);

} // namespace vorma::app::sync
