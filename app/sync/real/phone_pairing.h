// Adding a phone that scanned this desktop's QR invitation: meet it on the
// relay, check its join request, show the six digits for the user to
// compare, add it to the roster once the user confirms (retrying the
// server's passing failures), and answer with a signed reply that tells the
// phone which record added it. The outcome reaches the user through the
// pairing view; the slot's ticket is released on every path.
//
//   run_phone_pairing({.endpoint = server, .label = label, .invite = invite,
//                      .qr_deadline = deadline, .slot = slot, .ticket = ticket,
//                      .engine = engine, .group = group});   // blocks until the end
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/pairing/group_side.h"
#include "app/sync/relay/relay_link.h"
#include "vorma-sync-core/pairing/pair_channel.h"
#include "vorma-sync-core/pairing/pairing_failure.h"
#include "vorma-sync-core/pairing/phone_invite.h"
#include "vorma-sync-core/pairing/phone_msg.h"

namespace vorma::app::sync {

class PairingSlot;
class WatchedByte;
struct SyncEngine;

using ConnectRelay =
    std::function<std::expected<std::unique_ptr<RelayLink>, vorma::sync::PairingFailure>(
        const SyncEndpoint&, std::string_view label, SteadyTime deadline,
        const WatchedByte& control)>;

// How long adding the phone may keep retrying, and its back-off.
struct PhoneAddTimings {
  std::chrono::milliseconds first_wait{500};
  std::chrono::milliseconds longest_wait{8000};
  std::chrono::milliseconds window{60000}; // after the confirmation; never past the QR deadline
  std::chrono::milliseconds drain{10000};  // reading the relay after the welcome
  // Told each back-off's wait before it starts (tests follow the doubling).
  std::function<void(std::chrono::milliseconds)> on_back_off;
};

struct PhonePairingStart {
  SyncEndpoint endpoint;
  std::string label; // the relay room: the invitation's own label
  vorma::sync::PhoneInvite invite;
  SteadyTime qr_deadline; // the waits for the phone and the user end here
  std::shared_ptr<PairingSlot> slot;
  std::uint64_t ticket = 0;
  std::shared_ptr<SyncEngine> engine; // not null: its keys sign the reply
  std::shared_ptr<PairingGroupSide> group;
  ConnectRelay connect = [](const SyncEndpoint& endpoint, std::string_view label,
                            SteadyTime deadline, const WatchedByte& control) {
    return connect_pair_relay(endpoint, label, deadline, control);
  };
  PhoneAddTimings timings = {};
};

// Runs the whole pairing on the calling thread.
void run_phone_pairing(PhonePairingStart start);

// Seals one message and sends it as one relay frame: Broken with the
// channel's text, "pairing message too large for the relay" for a sealed
// frame over 65,536 bytes (nothing sent), or the link's send failure.
std::expected<void, vorma::sync::PairingFailure>
send_phone_msg(vorma::sync::PairChannel& channel, RelayLink& link,
               const vorma::sync::PhoneMsg& message);

} // namespace vorma::app::sync
