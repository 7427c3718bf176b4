#include "app/sync/apply/touched_meetings.h"

#include "app/sync/apply/stored_row.h"
#include "vorma-core/error.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/row_keys.h"

namespace vorma::app::sync {

bool touches_through_stored_row(const vorma::sync::SyncTable& table) {
  return table.owner_column && !table.is_link() && *table.owner_column != "id";
}

ApplyStep<bool> any_touched_meeting(database::Connection& conn, const vorma::sync::RowChange& row,
                                    const std::function<ApplyStep<bool>(std::string_view)>& visit,
                                    const std::optional<StoredRowProbe>* probed) {
  const auto* table = vorma::sync::find_sync_table(row.tbl);
  if (!table || !table->owner_column) return false;
  const std::string_view owner = *table->owner_column;

  if (auto field = row.fields.find(std::string(owner));
      field != row.fields.end() && field->second.v.is_string()) {
    VORMA_ASSIGN_OR_RETURN(const bool found, visit(field->second.v.get_ref<const std::string&>()));
    if (found) return true;
  }

  if (table->is_link()) {
    VORMA_ASSIGN_OR_RETURN(auto keys, vorma::sync::key_columns(*table, row.pk));
    for (const auto& [column, value] : keys)
      if (column == owner) {
        VORMA_ASSIGN_OR_RETURN(const bool found, visit(value));
        if (found) return true;
      }
    return false;
  }
  if (owner == "id") return visit(row.pk);
  // A change that does not name its meeting still touches the one it is stored under.
  if (probed) {
    if (*probed && (*probed)->owner) return visit(*(*probed)->owner);
    return false;
  }
  VORMA_ASSIGN_OR_RETURN(auto stored, probe_stored_row(conn, *table, row.pk));
  if (stored && stored->owner) return visit(*stored->owner);
  return false;
}

ApplyStep<void> collect_touched_meetings(database::Connection& conn,
                                         const vorma::sync::RowChange& row,
                                         std::set<std::string>& into,
                                         const std::optional<StoredRowProbe>* probed) {
  VORMA_TRY(any_touched_meeting(
      conn, row,
      [&](std::string_view meeting_id) -> ApplyStep<bool> {
        into.emplace(meeting_id);
        return false;
      },
      probed));
  return {};
}

} // namespace vorma::app::sync
