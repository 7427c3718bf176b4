// The joining desktop's pairing task: it meets the inviting desktop in the
// relay room named by the label, runs the key exchange on the code as side
// B, sends its join request with its keys and signature, shows the
// fingerprint to compare, takes the welcome's chain and hands it to the
// group side, which makes this desktop a member. Progress and the outcome
// reach the user only through the pairing slot's view.
//
//   run_join_pairing(JoinPairingInput{.slot = slot, .ticket = ticket, ...});   // blocks
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/pairing/group_side.h"
#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/relay/relay_link.h"
#include "vorma-sync-core/pairing/pairing_failure.h"

namespace vorma::app::sync {

struct SyncEngine;

// How an attempt opens its relay link (`connect_pair_relay`, or memory
// links in tests).
using PairRelayConnector =
    std::function<std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure>(
        const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
        const WatchedByte& control)>;

// This computer's platform word in profiles and join requests.
inline constexpr std::string_view kOwnPlatformKind = "linux";
inline constexpr std::string_view kAlreadySyncingText = "This computer is already syncing.";
// Device names travel cut to this many characters.
inline constexpr std::size_t kDeviceNameLimit = 64;

struct JoinPairingInput {
  std::shared_ptr<PairingSlot> slot;
  std::uint64_t ticket = 0;
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<PairingGroupSide> group;
  SyncEndpoint endpoint;
  std::string label;       // normalised: 8 characters of the label alphabet
  std::string code;        // normalised: 6 digits
  std::string device_name; // this desktop's name as its peers will see it
  std::string kind = std::string(kOwnPlatformKind);
  SteadyTime deadline{};
  PairRelayConnector connect;
};

// Runs one blocking step of an attempt; an exception out of it becomes the
// step's failure, "sync: pairing step failed: {what}".
template <class Step>
auto guarded_pairing_step(Step&& step) -> std::expected<decltype(step()), std::string> {
  try {
    return step();
  } catch (const std::exception& error) {
    return std::unexpected(std::string("sync: pairing step failed: ") + error.what());
  } catch (...) {
    return std::unexpected(std::string("sync: pairing step failed: unknown error"));
  }
}

// Gives back the slot's ticket however a task ends, so a view left active
// by an unfinished attempt turns failed.
class PairingTicketRelease {
public:
  PairingTicketRelease(PairingSlot& slot, std::uint64_t ticket) : slot_(slot), ticket_(ticket) {}
  PairingTicketRelease(const PairingTicketRelease&) = delete;
  PairingTicketRelease& operator=(const PairingTicketRelease&) = delete;
  ~PairingTicketRelease() { slot_.release(ticket_); }

private:
  PairingSlot& slot_;
  std::uint64_t ticket_;
};

// Runs the attempt to its end on the calling thread; the ticket is released
// on every way out.
void run_join_pairing(JoinPairingInput input);

// Whether this desktop already holds a group: a stored roster; the read's
// failure text when the stored one does not read.
std::expected<bool, std::string> holds_stored_group(SyncEngine& engine);

// The inviter's kind as this desktop records it: "windows" when it says
// exactly that, otherwise "mac".
std::string normalise_peer_kind(std::string_view kind);

// The first `kDeviceNameLimit` characters of a name.
std::string cut_device_name(std::string_view name);

} // namespace vorma::app::sync
