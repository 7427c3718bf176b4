/*
 * Pairs a row with its stored clocks and writes the change a snapshot carries. The first step does
 * the only database read; the second works on what it was handed and moves the values out of it,
 * so one read serves one encoding. The overload that takes a connection runs the two in turn on a
 * copy of the row.
 */
#include "app/sync/gather/row_with_clocks.h"

#include "vorma-core/error.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {

// The lookup uses the row's table and key, so it has to come before the row is moved into the
// result; `row.table` must be set.
SyncStep<RowWithState> with_stored_state(database::Connection& conn, SyncedRow row,
                                         EntityKey owner) {
  VORMA_ASSIGN_OR_RETURN(auto stored, read_sync_row(conn, row.table->name, row.pk));
  return RowWithState{std::move(row), std::move(stored), std::move(owner)};
}

std::expected<void, std::string> encode_row_with_clocks(RowWithState read,
                                                        std::vector<vorma::sync::WrittenRow>& rows,
                                                        std::vector<Oversize>& oversize) {
  SyncedRow& row = read.row;
  const std::optional<SyncRowState>& stored = read.stored;
  const vorma::sync::SyncTable& table = *row.table;
  const std::string zero = vorma::sync::format_hlc(vorma::sync::Hlc{});

  vorma::sync::RowChange change;
  change.tbl = table.name;
  change.pk = row.pk;
  for (std::size_t i = 0; i < table.synced_columns.size(); ++i) {
    // Skipped ahead of the clock lookup, so a column left out for want of a clock does not end in
    // the error below.
    if (is_optional_null(table, i, row.values)) continue;
    const std::string column(table.synced_columns[i]);
    std::string clock = zero;
    // Only a row with no stored state at all falls back to the zero clock. Once there is state, a
    // field without a clock is an error, not a zero.
    if (stored) {
      auto known = stored->clocks.find(column);
      if (known == stored->clocks.end())
        return std::unexpected("sync: " + change.tbl + "/" + row.pk + "." + column +
                               " has no clock");
      clock = known->second;
    }
    // One field too large drops the whole row: the change built so far is local and never reaches
    // `rows`. The call still succeeds, and only the first such field is recorded.
    if (!value_fits(row.values[i])) {
      oversize.push_back({read.owner.first, read.owner.second, change.tbl, row.pk, column});
      return {};
    }
    change.fields.emplace(column,
                          vorma::sync::FieldValue{.v = std::move(row.values[i]), .hlc = clock});
  }
  // Only link rows carry a presence clock. If the stored state lacks one, `present` is left as it
  // was and no error is raised, unlike for a field.
  if (table.is_link()) {
    if (!stored) {
      change.present = zero;
    } else if (auto known = stored->clocks.find(std::string(kPresentClock));
               known != stored->clocks.end()) {
      change.present = known->second;
    }
  }
  rows.push_back(vorma::sync::written_row(std::move(change)));
  return {};
}

std::expected<void, std::string> encode_row_with_clocks(database::Connection& conn,
                                                        const SyncedRow& row,
                                                        const EntityKey& owner,
                                                        std::vector<vorma::sync::WrittenRow>& rows,
                                                        std::vector<Oversize>& oversize) {
  VORMA_ASSIGN_OR_RETURN(auto read, with_stored_state(conn, row, owner));
  return encode_row_with_clocks(std::move(read), rows, oversize);
}

} // namespace vorma::app::sync
