#include "app/sync/group/found_group.h"

namespace vorma::app::sync {

std::expected<void, std::string> forget_group(SyncEngine&, vorma::sync::Hlc&,
                                              const ProfileInput&) {
  return std::unexpected(std::string("sync: founding a group not built yet"));
}

std::expected<void, std::string> clear_group_gone(database::Connection&) {
  return std::unexpected(std::string("sync: clear group gone not built yet"));
}

} // namespace vorma::app::sync
