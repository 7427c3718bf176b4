// Merges one received row into its table column by column: a received value
// replaces the local one only when its clock is newer than the clock recorded
// here for that column. Deleted meetings, dictations and rows stay deleted,
// tags stay unique by name, incomplete new rows are not created, and rows
// whose parent has not arrived wait. After a write the row's clocks and field
// digests are recorded for the sending side.
//
//   auto parked = apply_row_change(context, *table, row);
//   if (parked && *parked) VORMA_TRY(park_row(context, row));
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/apply/row_apply_context.h"
#include "app/sync/store/sync_rows.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {

// True when the row waits for a parent row (nothing written), false when it
// was written or left out. Texts: "sync: read deleted dictations failed: …",
// "sync: read deleted meetings failed: …", "sync: refused a bad clock", "sync:
// read {table} failed: …", "sync: no spec for {parent}", "sync: probe {parent}
// failed: …", "sync: refused a dictation without its origin", and those of the
// row store and the copy records.
// A line known to be new here (`context.fresh_lines`) whose parents are here
// gives its values up to the write: `row` keeps them otherwise.
ApplyStep<bool> apply_row_change(RowApplyContext& context, const vorma::sync::SyncTable& table,
                                 vorma::sync::RowChange& row);

// From now on new lines of `context` are held back and written a batch at a
// time: one statement inserts many, so the full-text indexes take them in
// one go instead of being brought up to date line by line. Everything a
// line's merge reads comes after the batch that holds it was written.
void start_new_row_batches(RowApplyContext& context);
// Writes the lines held back, with their row states and copy marks, and
// keeps holding new ones back ("sync: write segment failed: …" and those of
// the row store and the copy records).
ApplyStep<void> flush_new_rows(RowApplyContext& context);
// Writes what is held back and writes each new line at once again.
ApplyStep<void> stop_new_row_batches(RowApplyContext& context);

// A received clock held to at most ten minutes past now ("sync: refused a bad clock").
ApplyStep<vorma::sync::Hlc> read_incoming_clock(std::uint64_t now_ms, std::string_view text);

using StoredClocks = std::map<std::string, std::string>;

// The fields whose clock beats the one stored for their column, in order.
std::vector<IncomingField> winning_fields(std::vector<IncomingField> fields,
                                          const StoredClocks& clocks);
// The greatest field clock; none without fields.
std::optional<vorma::sync::Hlc> latest_clock(const std::vector<IncomingField>& fields);
// The presence clock when it beats the stored one.
std::optional<vorma::sync::Hlc> newer_presence(const std::optional<vorma::sync::Hlc>& presence,
                                               const StoredClocks& clocks);
// Whether a row deleted here stays deleted: tags and dictations come back, a
// link comes back only when added again later than it was last present here.
bool keep_local_deletion(const vorma::sync::SyncTable& table,
                         const std::optional<vorma::sync::Hlc>& presence,
                         const StoredClocks& clocks);

} // namespace vorma::app::sync
