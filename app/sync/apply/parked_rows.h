// Received rows whose parent has not arrived yet wait in `sync_pending_row`,
// as they were received, and are tried again at the end of every applied
// change set. At most 10000 wait per sender and none longer than 30 days;
// rows lost on the way are counted in 'problem:partial'.
//
//   if (*waits) VORMA_TRY(park_row(context, row));
//   VORMA_TRY(replay_parked_rows(context));
#pragma once

#include <cstdint>

#include "app/sync/apply/row_apply_context.h"
#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::app::sync {

inline constexpr std::int64_t kMaxParkedRowsPerSender = 10000;
inline constexpr double kParkedRowLifetimeSeconds = 2592000;

// Stores the row and drops the sender's oldest beyond the cap ("sync: parked
// rows failed: …", "sync: count partial rows failed: …").
ApplyStep<void> park_row(RowApplyContext& context, const vorma::sync::RowChange& row);
// Drops expired rows, then applies every parked row whose parent is here now,
// pass after pass while a pass removes one ("sync: parked rows failed: …",
// "sync: parked savepoint failed: …"). A row that fails is rolled back alone
// and dropped.
ApplyStep<void> replay_parked_rows(RowApplyContext& context);
// Adds `n` to 'problem:partial' and stamps its ":at" key ("sync: count partial
// rows failed: …").
ApplyStep<void> count_partial_rows(database::Connection& conn, std::uint64_t now_ms,
                                   std::int64_t n);

} // namespace vorma::app::sync
