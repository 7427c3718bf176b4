#include "app/sync/group/greet_peer.h"

namespace vorma::app::sync {

std::expected<void, std::string> greet_peer(SyncEngine&, database::Connection&,
                                            std::span<const vorma::sync::RosterRecord>,
                                            const vorma::sync::DeviceId&, bool, std::uint64_t) {
  return std::unexpected(std::string("sync: greet peer not built yet"));
}

std::expected<void, std::string> store_owed_meetings(database::Connection&,
                                                     const vorma::sync::DeviceId&,
                                                     const std::vector<std::string>&) {
  return std::unexpected(std::string("sync: store owed meetings not built yet"));
}

std::expected<void, std::string> store_owed_dictations(database::Connection&,
                                                       const vorma::sync::DeviceId&,
                                                       const std::vector<std::string>&) {
  return std::unexpected(std::string("sync: store owed dictations not built yet"));
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string>
read_text_pairs(database::Connection&, std::string_view, std::string_view) {
  return std::unexpected(std::string("sync: read text pairs not built yet"));
}

} // namespace vorma::app::sync
