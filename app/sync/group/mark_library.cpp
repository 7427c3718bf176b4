#include "app/sync/group/mark_library.h"

namespace vorma::app::sync {

std::expected<void, std::string> mark_library(database::Connection&, std::uint64_t,
                                              const vorma::sync::DeviceId&) {
  return std::unexpected(std::string("sync: marking the library not built yet"));
}

} // namespace vorma::app::sync
