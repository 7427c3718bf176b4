// What pairing asks of the sync group: the chain and own profile to offer,
// adding a joining desktop or a phone to the roster, and taking the chain a
// joining desktop was welcomed with. The group lifecycle provides the real
// forms; until then `null_pairing_group_side` refuses each step, and tests
// give their own.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::sync {

struct SyncEngine;

// The group side's refusals that pairing tells apart.
inline constexpr std::string_view kDeviceLimitSentence =
    "You can sync up to 16 devices. Remove one to add another.";
inline constexpr std::string_view kDeviceListKeptChanging = "sync: the device list kept changing";

// A device's profile as pairing sends it: its name and platform kind.
struct WireProfile {
  std::string name;
  std::string kind; // "windows" or "mac" once normalised
  bool operator==(const WireProfile&) const = default;
};

struct PairingContext {
  vorma::sync::Bytes chain; // the group's encoded roster chain
  WireProfile own_profile;
};

// The roster record that added a phone: its epoch and hash.
struct CompanionAdded {
  std::uint64_t epoch = 0;
  vorma::sync::Digest32 record_hash{};
};

class PairingGroupSide {
public:
  virtual ~PairingGroupSide() = default;
  // The stored chain and this desktop's own profile ("sync: no group", "sync: no profile").
  virtual std::expected<PairingContext, std::string> load_pairing_context(SyncEngine& engine) = 0;
  // The inviting desktop adds the joining one (a 17th device: "You can sync up
  // to 16 devices. Remove one to add another.").
  virtual std::expected<void, std::string> join_group(SyncEngine& engine,
                                                      const vorma::sync::DeviceRecord& joining,
                                                      const vorma::sync::Signature64& join_sig,
                                                      const std::string& name,
                                                      const std::string& kind) = 0;
  // The joining desktop takes the chain it was welcomed with and becomes a
  // member under the profile it joined with.
  virtual std::expected<void, std::string>
  accept_welcome_chain(SyncEngine& engine, const vorma::sync::GroupId& group,
                       const vorma::sync::Bytes& chain, const WireProfile& inviter,
                       const vorma::sync::DeviceRecord& self, const WireProfile& own) = 0;
  virtual std::expected<CompanionAdded, std::string>
  add_companion(SyncEngine& engine, const std::string& phone_name,
                const vorma::sync::DeviceRecord& phone,
                const vorma::sync::Signature64& join_sig) = 0;
  // Whether the phone stayed in the roster after a failed pairing; none when
  // that cannot be told.
  virtual std::expected<std::optional<bool>, std::string>
  settle_companion(SyncEngine& engine, const vorma::sync::DeviceId& phone) = 0;
};

// Refuses every step with "sync: no group": this build has no group lifecycle yet.
std::shared_ptr<PairingGroupSide> null_pairing_group_side();

} // namespace vorma::app::sync
