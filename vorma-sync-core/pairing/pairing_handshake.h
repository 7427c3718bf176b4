// The pairing handshake as a state machine: it turns the six-digit code both
// users typed into two directional channel keys and a fingerprint to compare.
// The caller owns the relay link: it passes each relay event in and sends
// each frame the handshake hands back, in order, unsealed.
//
//   auto handshake = PairingHandshake::start(code, label, PairSide::B);
//   if (!handshake) return handshake.error();          // nothing sent yet
//   while (true) {
//     auto step = handshake->on_event(recv_relay_event(link));
//     if (!step) return step.error();                   // a PairingFailure
//     if (step->send) send_relay_frame(link, *step->send);
//     if (step->done) return std::move(*step->done);     // fingerprint and channel
//   }
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/pairing/handshake_keys.h"
#include "vorma-sync-core/pairing/pair_channel.h"
#include "vorma-sync-core/pairing/pair_side.h"
#include "vorma-sync-core/pairing/pairing_failure.h"
#include "vorma-sync-core/pairing/relay_event.h"
#include "vorma-sync-core/pairing/spake2.h"

namespace vorma::sync {

enum class HandshakeState : std::uint8_t {
  WaitingForPeer,
  OwnMessageSent,
  OwnTagSent,
  Done,
  Failed,
};

struct HandshakeSuccess {
  std::string fingerprint; // six decimal digits, the same on both desktops
  PairChannel channel;     // sends with k_ab on side A, with k_ba on side B
};

// What to do after one event: send a frame, or take the result.
struct HandshakeStep {
  std::optional<Bytes> send;
  std::optional<HandshakeSuccess> done;
};

class PairingHandshake {
public:
  // Checks the code (6 ASCII digits) and the label, and starts the key
  // exchange with a fresh secret from the system's random source.
  static std::expected<PairingHandshake, PairingFailure> start(std::string_view code,
                                                               std::string_view label,
                                                               PairSide side);
  // The same with the 64 random bytes given, for a reproducible run.
  static std::expected<PairingHandshake, PairingFailure>
  start_with(std::string_view code, std::string_view label, PairSide side,
             std::span<const std::uint8_t, 64> random);

  // One relay event. A failure ends the handshake; later events fail too.
  std::expected<HandshakeStep, PairingFailure> on_event(const RelayEvent& event);

  HandshakeState state() const { return state_; }

private:
  PairingHandshake(Spake2 spake, std::string label, PairSide side)
      : spake_(std::move(spake)), label_(std::move(label)), side_(side) {}

  std::expected<HandshakeStep, PairingFailure> take_peer_message(ByteView message);
  std::expected<HandshakeStep, PairingFailure> take_peer_tag(ByteView tag);
  std::unexpected<PairingFailure> fail(PairingFailure failure);

  Spake2 spake_;
  std::string label_;
  PairSide side_;
  HandshakeState state_ = HandshakeState::WaitingForPeer;
  std::optional<HandshakeKeys> keys_;
  Digest32 transcript_{};
};

} // namespace vorma::sync
