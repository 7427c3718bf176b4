// One synced row as gathering sees it, and the diff that decides which of
// its fields travel: a field whose digest differs from the one stored in
// `sync_row` gets a fresh clock; with the full flag every field travels, the
// unchanged ones with the clock they already had. The row's new digests and
// clocks are stored when it yields a change. Every call joins the caller's
// transaction on the connection it is lent.
//
//   auto rows = read_child_rows(conn, *find_sync_table("segment"), meeting_id);
//   for (const auto& row : *rows) {
//     auto change = diff_row(conn, context, row, full);   // none: nothing to send
//   }
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sync/gather/gather_context.h"
#include "app/sync/store/sync_rows.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// A row of a synced table: its key text and its synced columns' values as
// they travel, in catalogue order. A redacted segment reads with an empty
// text and without word timings and embedding.
struct SyncedRow {
  std::string pk;
  const vorma::sync::SyncTable* table = nullptr;
  std::vector<nlohmann::json> values;
};

// The rows matching `clause`, in the database's order ("sync: read {table}
// failed: …", and the value conversion's texts).
SyncStep<std::vector<SyncedRow>> read_table_rows(database::Connection& conn,
                                                 const vorma::sync::SyncTable& table,
                                                 std::string_view clause,
                                                 const std::vector<std::string>& params);
// The row with this key; none when it is gone.
SyncStep<std::optional<SyncedRow>>
read_row(database::Connection& conn, const vorma::sync::SyncTable& table, std::string_view pk);
// The rows that belong to a meeting, in one fixed order; none for a table
// without a meeting column.
SyncStep<std::vector<SyncedRow>> read_child_rows(database::Connection& conn,
                                                 const vorma::sync::SyncTable& table,
                                                 std::string_view meeting_id);
// Those of them that `sync_changed_row` names, in the same order.
SyncStep<std::vector<SyncedRow>> read_changed_child_rows(database::Connection& conn,
                                                         const vorma::sync::SyncTable& table,
                                                         std::string_view meeting_id);

// The columns that name a row of another table, which a receiver needs
// before the row that names it: meeting_tag.tagId names a tag.
std::span<const vorma::sync::SyncParent> reference_rules();

// A NULL value in a column that is left out until it has a clock.
bool is_optional_null(const vorma::sync::SyncTable& table, std::size_t column,
                      const std::vector<nlohmann::json>& values);

// Each value's compact JSON text, written once for its digest and for the
// message, and the digests the diff compares with the stored ones. Pure
// work, so the texts of many rows can be made on several threads.
struct RowTexts {
  std::vector<std::string> texts;
  std::vector<FieldDigest> hashes;
};
RowTexts row_texts(const SyncedRow& row);

// The fields of `row` to send; none when nothing changed (the stored state
// stays) or when a field is too large (the context names it, nothing stored).
SyncStep<std::optional<vorma::sync::RowChange>>
diff_row(database::Connection& conn, GatherContext& context, const SyncedRow& row, bool full);
// The same with the change's text: each value is written once, for its
// digest and for the message.
SyncStep<std::optional<vorma::sync::WrittenRow>> diff_written_row(database::Connection& conn,
                                                                  GatherContext& context,
                                                                  const SyncedRow& row, bool full);
// The same with the row's texts made beforehand. A row whose every digest
// is the stored one, and that is not sent in full, is answered from the
// stored digests alone.
SyncStep<std::optional<vorma::sync::WrittenRow>> diff_written_row(database::Connection& conn,
                                                                  GatherContext& context,
                                                                  const SyncedRow& row, bool full,
                                                                  RowTexts texts);

} // namespace vorma::app::sync
