// The one form of a failed database step of the sync engine:
// "sync: {step} failed: {the database's text}".
//
//   auto done = run_statement(conn, sql, key);
//   if (!done) return sync_db_failure("write sync_state", done.error());
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::sync {

// "sync: " + step + " failed: " + error.
std::string sync_db_error(std::string_view step, std::string_view error);

inline std::unexpected<std::string> sync_db_failure(std::string_view step, const Error& error) {
  return std::unexpected(sync_db_error(step, error.message));
}

} // namespace vorma::app::sync
