// The pairing messages of two desktops over their relay link: each message
// sealed into one frame on the way out, opened, read and checked against the
// size limits on the way in, and the key exchange that makes the channel.
// Every wait is one of the attempt's (deadline and cancel).
//
//   AttemptWaits waits(*link, slot.answer(), deadline);
//   auto shaken = run_pairing_handshake(waits, code, label, PairSide::B);
//   if (!shaken) return shaken.error();
//   auto hello = recv_pair_msg(waits, shaken->channel);     // PairMsg or a failure
//   auto sent = send_pair_msg(*link, shaken->channel, join);
#pragma once

#include <expected>
#include <string_view>

#include "app/sync/pairing/attempt_waits.h"
#include "app/sync/relay/relay_link.h"
#include "vorma-sync-core/pairing/pair_channel.h"
#include "vorma-sync-core/pairing/pair_msg.h"
#include "vorma-sync-core/pairing/pair_side.h"
#include "vorma-sync-core/pairing/pairing_failure.h"
#include "vorma-sync-core/pairing/pairing_handshake.h"
#include "vorma-sync-core/pairing/relay_event.h"

namespace vorma::app::sync {

inline constexpr std::string_view kPairMessageTooLarge = "pairing message too large for the relay";

// Encodes, seals and sends one message. Broken for a seal failure, for a
// sealed frame over 65,536 bytes (nothing sent) and for the link's own failure.
std::expected<void, vorma::sync::PairingFailure>
send_pair_msg(RelayLink& link, vorma::sync::PairChannel& channel, const vorma::sync::PairMsg& msg);

// What one received relay event means as a pairing message: a peer signal is
// Broken "unexpected peer signal"; the end is Expired (the room expired) or
// Cancelled; a frame that does not open is Broken with the channel's text,
// one that does not read Broken "codec error", one over the limits Broken
// "oversized pairing field"; an abort is Cancelled.
std::expected<vorma::sync::PairMsg, vorma::sync::PairingFailure>
pair_msg_from_event(const vorma::sync::RelayEvent& event, vorma::sync::PairChannel& channel);

// The next message, within the attempt's waits.
std::expected<vorma::sync::PairMsg, vorma::sync::PairingFailure>
recv_pair_msg(AttemptWaits& waits, vorma::sync::PairChannel& channel);

// The key exchange on the code as `side`: relay events in, its frames out
// (unsealed), until it gives the fingerprint and channel or a failure.
std::expected<vorma::sync::HandshakeSuccess, vorma::sync::PairingFailure>
run_pairing_handshake(AttemptWaits& waits, std::string_view code, std::string_view label,
                      vorma::sync::PairSide side);

} // namespace vorma::app::sync
