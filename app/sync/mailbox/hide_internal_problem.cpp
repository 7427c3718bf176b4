#include "app/sync/mailbox/hide_internal_problem.h"

#include "vorma-core/log.h"

namespace vorma::app::sync {

std::string hide_internal_problem(std::string_view problem) {
  // Exact bytes: "Sync stopped because …" is written for the user and stays.
  if (!problem.starts_with("sync")) return std::string(problem);
  vorma::log::warn("vorma_app::sync::mailbox", "sync: problem_hidden err={}", problem);
  return "Something went wrong with sync. Try again.";
}

} // namespace vorma::app::sync
