#include "app/sync/group/joining.h"

namespace vorma::app::sync {

std::expected<bool, std::string> read_join_state(database::Connection&) {
  return std::unexpected(std::string("sync: read join state not built yet"));
}

void finish_joining(SyncEngine&, std::vector<std::string>& failures) {
  failures.push_back("sync: finish joining not built yet");
}

} // namespace vorma::app::sync
