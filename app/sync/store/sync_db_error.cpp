#include "app/sync/store/sync_db_error.h"

#include <fmt/core.h>

namespace vorma::app::sync {

std::string sync_db_error(std::string_view step, std::string_view error) {
  return fmt::format("sync: {} failed: {}", step, error);
}

} // namespace vorma::app::sync
