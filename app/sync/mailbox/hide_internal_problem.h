// Problem texts shown in the sync status: those that begin with "sync" are
// internal (a failed step, a refusal) and mean nothing to the user, who sees
// a plain sentence in their place; the original goes to the log.
//
//   status.problem = hide_internal_problem(stored_problem);
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::sync {

// "Something went wrong with sync. Try again." for a text whose first four
// bytes are "sync" (logged at warn); any other text unchanged.
std::string hide_internal_problem(std::string_view problem);

} // namespace vorma::app::sync
