#include "app/sync/pairing/group_side.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kNoGroup = "sync: no group";

class NullPairingGroupSide final : public PairingGroupSide {
public:
  std::expected<PairingContext, std::string> load_pairing_context(SyncEngine&) override {
    return std::unexpected(std::string(kNoGroup));
  }
  std::expected<void, std::string> join_group(SyncEngine&, const vorma::sync::DeviceRecord&,
                                              const vorma::sync::Signature64&, const std::string&,
                                              const std::string&) override {
    return std::unexpected(std::string(kNoGroup));
  }
  std::expected<void, std::string> accept_welcome_chain(SyncEngine&, const vorma::sync::GroupId&,
                                                        const vorma::sync::Bytes&,
                                                        const WireProfile&,
                                                        const vorma::sync::DeviceRecord&,
                                                        const WireProfile&) override {
    return std::unexpected(std::string(kNoGroup));
  }
  std::expected<CompanionAdded, std::string>
  add_companion(SyncEngine&, const std::string&, const vorma::sync::DeviceRecord&,
                const vorma::sync::Signature64&) override {
    return std::unexpected(std::string(kNoGroup));
  }
  std::expected<std::optional<bool>, std::string>
  settle_companion(SyncEngine&, const vorma::sync::DeviceId&) override {
    // This is a success holding none, meaning that it cannot be told whether the phone stayed;
    // callers must check the optional inside the expected as well.
    return std::optional<bool>{};
  }
};

} // namespace

// Each call makes a new object, which callers cannot tell apart by behaviour since it holds
// nothing.
std::shared_ptr<PairingGroupSide> null_pairing_group_side() {
  return std::make_shared<NullPairingGroupSide>();
}

} // namespace vorma::app::sync
