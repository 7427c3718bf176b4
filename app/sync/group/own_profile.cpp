#include "app/sync/group/own_profile.h"

namespace vorma::app::sync {

vorma::sync::Profile make_profile(const ProfileInput& input, std::string hlc_text) {
  return {.name = input.name, .kind = input.kind, .hlc = std::move(hlc_text)};
}

std::expected<std::string, std::string> profile_message(const vorma::sync::DeviceId&,
                                                        const vorma::sync::Profile&) {
  return std::unexpected(std::string("sync: profile message not built yet"));
}

std::expected<void, std::string> queue_plain_message(database::Connection&, SyncMessageKind,
                                                     std::string_view,
                                                     const std::vector<vorma::sync::DeviceId>&,
                                                     std::uint64_t) {
  return std::unexpected(std::string("sync: queue plain message not built yet"));
}

std::expected<void, std::string> publish_profile(SyncEngine&, database::Connection&,
                                                 vorma::sync::Hlc&, const ProfileInput&,
                                                 std::uint64_t) {
  return std::unexpected(std::string("sync: publish profile not built yet"));
}

} // namespace vorma::app::sync
