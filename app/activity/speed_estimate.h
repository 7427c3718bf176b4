// How long the built-in local model takes for an hour of meeting on this
// computer, read back from the timing figures that recent successful
// summaries on it left in their activity rows.
//
//   if (auto seconds = local_llm_speed_rows(pool); seconds && *seconds > 150) ...
//
// Blocks for one query on the writer connection: run it on the blocking pool.
#pragma once

#include <optional>

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::activity {

// The fastest of the estimates of the five newest summary rows that give one
// (among the 60 newest qualifying rows), or nothing when none does or the
// read fails (logged as a warning). Unreadable details are passed over.
std::optional<double> local_llm_speed_rows(database::DbPool& pool);

} // namespace vorma::app::activity
