// The meetings a received row belongs to: named by its owner column in the
// row itself, by its key, or by the stored row it would change.
//
//   std::set<std::string> meetings;
//   VORMA_TRY(collect_touched_meetings(conn, row, meetings));
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/sync/apply/row_apply_context.h"
#include "app/sync/apply/stored_row.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

// Adds the meeting ids (tags and dictations have none); the key and stored
// row reads' texts on failure. `probed`, when given, is what probe_stored_row
// just gave for the row's key, so the row is not read a second time.
ApplyStep<void> collect_touched_meetings(database::Connection& conn,
                                         const vorma::sync::RowChange& row,
                                         std::set<std::string>& into,
                                         const std::optional<StoredRowProbe>* probed = nullptr);

// The same one id at a time (an id may come twice) to `visit` until it
// answers true, without copying them; whether it did.
ApplyStep<bool> any_touched_meeting(database::Connection& conn, const vorma::sync::RowChange& row,
                                    const std::function<ApplyStep<bool>(std::string_view)>& visit,
                                    const std::optional<StoredRowProbe>* probed = nullptr);

// Whether the meetings a row of `table` touches depend on its stored row.
bool touches_through_stored_row(const vorma::sync::SyncTable& table);

} // namespace vorma::app::sync
