/*
 * Fills snapshot messages item by item and decides when one is full. `add_snapshot_item` writes
 * the rows' texts and passes them to `add_written_snapshot_item`, which measures the item, closes
 * the batch through `hand_on` if it does not fit, and then adds it to the batch, now empty. The
 * `seen` set belongs to the message being filled, so a row shared by two items travels again once
 * a new message starts.
 */
#include "app/sync/snapshot/snapshot_batch.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::RowChange;
using vorma::sync::WrittenRow;

// Counts the text of each row and one byte more: texts of 10 and 20 bytes give 32.
std::uint64_t estimate(const std::vector<const WrittenRow*>& rows) {
  std::uint64_t bytes = 0;
  for (const auto* row : rows)
    bytes += row->text.size() + 1;
  return bytes;
}

std::vector<WrittenRow> written(std::vector<RowChange> rows) {
  std::vector<WrittenRow> out;
  out.reserve(rows.size());
  for (auto& row : rows)
    out.push_back(vorma::sync::written_row(std::move(row)));
  return out;
}

} // namespace

SnapshotBatch SnapshotBatch::hand_on() {
  SnapshotBatch finished(row_limit, byte_limit);
  finished.rows = std::move(rows);
  finished.texts = std::move(texts);
  finished.refs = std::move(refs);
  finished.items = std::move(items);
  finished.row_count = row_count;
  finished.byte_estimate = byte_estimate;
  // A moved-from vector has no guaranteed content, so each is cleared before reuse. `seen` must be
  // emptied too, or the next message would leave out rows that only the finished one carries.
  rows.clear();
  texts.clear();
  refs.clear();
  items.clear();
  seen.clear();
  row_count = 0;
  byte_estimate = kSnapshotBaseBytes;
  return finished;
}

SnapshotItemAdded add_snapshot_item(SnapshotBatch& batch, std::string item,
                                    std::vector<RowChange> parents, std::vector<RowChange> own) {
  return add_written_snapshot_item(batch, std::move(item), written(std::move(parents)),
                                   written(std::move(own)));
}

SnapshotItemAdded add_written_snapshot_item(SnapshotBatch& batch, std::string item,
                                            std::vector<WrittenRow> parents,
                                            std::vector<WrittenRow> own) {
  // `all` is the item's cost in an empty message, `fresh` its cost in this one, where parents
  // already present are free. The pointers refer into `parents` and `own`, so neither may change
  // until the counting is done.
  std::vector<const WrittenRow*> all;
  std::vector<const WrittenRow*> fresh;
  for (const auto& row : parents) {
    all.push_back(&row);
    if (!batch.seen.contains({row.row.tbl, row.row.pk})) fresh.push_back(&row);
  }
  for (const auto& row : own) {
    all.push_back(&row);
    fresh.push_back(&row);
  }

  SnapshotItemAdded added;
  const std::vector<const WrittenRow*>* counted = &fresh;
  added.bytes = estimate(fresh);
  // With a row limit of 100 and 98 rows in the batch, an item of one parent and two own rows fits
  // if the parent is already there (100), but not if it is new (101).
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
    for (auto& [row, text] : *list) {
      // `rows` and `texts` are matched by position, so a repeated row must be skipped in both.
      if (!batch.seen.emplace(row.tbl, row.pk).second) continue;
      batch.rows.push_back(std::move(row));
      batch.texts.push_back(std::move(text));
    }
  }
  batch.items.push_back(std::move(item));
  return added;
}

} // namespace vorma::app::sync
