#include "app/sync/snapshot/snapshot_batch.h"

#include "app/sync/gather/queue_changeset.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::RowChange;

std::uint64_t estimate(const std::vector<const RowChange*>& rows) {
  std::uint64_t bytes = 0;
  for (const auto* row : rows)
    bytes += row_json_size(*row) + 1;
  return bytes;
}

} // namespace

SnapshotBatch SnapshotBatch::hand_on() {
  SnapshotBatch finished(row_limit, byte_limit);
  finished.rows = std::move(rows);
  finished.refs = std::move(refs);
  finished.items = std::move(items);
  finished.row_count = row_count;
  finished.byte_estimate = byte_estimate;
  rows.clear();
  refs.clear();
  items.clear();
  seen.clear();
  row_count = 0;
  byte_estimate = kSnapshotBaseBytes;
  return finished;
}

SnapshotItemAdded add_snapshot_item(SnapshotBatch& batch, std::string item,
                                    std::vector<RowChange> parents, std::vector<RowChange> own) {
  std::vector<const RowChange*> all;
  std::vector<const RowChange*> fresh;
  for (const auto& row : parents) {
    all.push_back(&row);
    if (!batch.seen.contains({row.tbl, row.pk})) fresh.push_back(&row);
  }
  for (const auto& row : own) {
    all.push_back(&row);
    fresh.push_back(&row);
  }

  SnapshotItemAdded added;
  const std::vector<const RowChange*>* counted = &fresh;
  added.bytes = estimate(fresh);
  const bool fits = batch.row_count == 0 || (batch.row_count + fresh.size() <= batch.row_limit &&
                                             batch.byte_estimate + added.bytes <= batch.byte_limit);
  if (!fits) {
    counted = &all;
    added.bytes = estimate(all);
    added.finished = batch.hand_on();
  }
  batch.row_count += counted->size();
  batch.byte_estimate += added.bytes;

  for (auto* list : {&parents, &own}) {
    for (auto& row : *list) {
      if (!batch.seen.emplace(row.tbl, row.pk).second) continue;
      batch.rows.push_back(std::move(row));
    }
  }
  batch.items.push_back(std::move(item));
  return added;
}

} // namespace vorma::app::sync
