// Keeping the activity log small: once per run, rows older than 90 days and
// rows beyond the newest 5000 of each kind are deleted. There is no timer;
// rows written later in the run wait for the next start.
//
//   if (auto started = start_activity_retention(app); !started) return started;   // at start-up
#pragma once

#include <cstdint>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::activity {

// Rows are kept this long (90 days) ...
inline constexpr double kActivityMaxAgeSeconds = 90 * 86'400.0;
// ... and at most this many of each kind, the newest by start time then id.
inline constexpr std::int64_t kActivityRowsPerKind = 5000;

// The three deletes on the writer connection: by age against `now` (seconds
// since the epoch), then the excess of llm rows, then of mcp rows. Gives the
// number of rows deleted. Errors: "Failed to prune activity log: {}" (age),
// "Failed to trim activity log: {}" (excess; earlier deletes stay done).
Result<std::int64_t> prune_activity_rows(database::DbPool& pool, double now);

// The retention pass over the application's library at the current time:
// logs "Pruned {n} activity row(s)" and sends `db:invalidated` with
// "activity" when rows went; logs "Activity prune failed: {error}" on an
// error; nothing when nothing went.
void prune_activity(AppHandle& app);

// Runs `prune_activity` once on the runtime's blocking pool. `app` outlives it.
Status start_activity_retention(AppHandle& app);

} // namespace vorma::app::activity
