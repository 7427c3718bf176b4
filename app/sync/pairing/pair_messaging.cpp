/*
 * Carries pairing messages between a relay link and a sealed channel, and runs the key exchange
 * that yields that channel. Outgoing messages are encoded, sealed, measured and sent; incoming
 * events are opened, decoded and checked in that order. Each step that fails ends the call with a
 * PairingFailure, so callers never see a half-read message. The handshake must finish first,
 * because its result holds the channel the other functions need.
 */
#include "app/sync/pairing/pair_messaging.h"

#include <string>

namespace vorma::app::sync {

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairMsg;
using vorma::sync::RelayEvent;

namespace {

PairingFailure ended_failure(const vorma::sync::RelayEnded& ended) {
  return {ended.expired ? PairingFailureKind::Expired : PairingFailureKind::Cancelled};
}

} // namespace

std::expected<void, PairingFailure>
send_pair_msg(RelayLink& link, vorma::sync::PairChannel& channel, const PairMsg& msg) {
  const std::string text = vorma::sync::encode_pair_msg(msg);
  // A view into text, not a copy, so text has to live until the frame is sealed.
  const auto plain = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto sealed = vorma::sync::seal_frame(channel, plain);
  if (!sealed) return std::unexpected(vorma::sync::core_error_to_failure(sealed.error()));
  // Measured after sealing, because the channel's tag counts towards the relay's limit too.
  if (sealed->size() > kRelayMessageLimit)
    return std::unexpected(vorma::sync::relay_failure(std::string(kPairMessageTooLarge)));
  if (auto sent = link.send_frame(*sealed); !sent)
    return std::unexpected(vorma::sync::relay_failure(std::move(sent.error())));
  return {};
}

std::expected<PairMsg, PairingFailure> pair_msg_from_event(const RelayEvent& event,
                                                           vorma::sync::PairChannel& channel) {
  if (std::holds_alternative<vorma::sync::PeerArrived>(event))
    return std::unexpected(vorma::sync::relay_failure("unexpected peer signal"));
  if (const auto* ended = std::get_if<vorma::sync::RelayEnded>(&event))
    return std::unexpected(ended_failure(*ended));
  // std::get throws on any other kind of event, so a new kind needs its own branch above.
  auto plain = vorma::sync::open_frame(channel, std::get<vorma::sync::RelayFrame>(event).bytes);
  if (!plain) return std::unexpected(vorma::sync::core_error_to_failure(plain.error()));
  const std::string_view text(reinterpret_cast<const char*>(plain->data()), plain->size());
  auto msg = vorma::sync::decode_pair_msg(text);
  // The reader's own reason stays out of the log: the sender chose those bytes.
  if (!msg) return std::unexpected(vorma::sync::relay_failure("codec error"));
  // Checked before the abort below, so an abort with a 201-character reason is Broken as
  // oversized, while one with 200 is Cancelled.
  if (!vorma::sync::pair_msg_within_limits(*msg))
    return std::unexpected(
        vorma::sync::relay_failure(std::string(vorma::sync::kOversizedPairingField)));
  if (std::holds_alternative<vorma::sync::PairingAbort>(*msg))
    return std::unexpected(PairingFailure{PairingFailureKind::Cancelled});
  return std::move(*msg);
}

std::expected<PairMsg, PairingFailure> recv_pair_msg(AttemptWaits& waits,
                                                     vorma::sync::PairChannel& channel) {
  VORMA_ASSIGN_OR_RETURN(auto event, waits.next_event());
  return pair_msg_from_event(event, channel);
}

std::expected<vorma::sync::HandshakeSuccess, PairingFailure>
run_pairing_handshake(AttemptWaits& waits, std::string_view code, std::string_view label,
                      vorma::sync::PairSide side) {
  // A malformed code fails here, before the first wait and before any frame goes out.
  VORMA_ASSIGN_OR_RETURN(auto handshake, vorma::sync::PairingHandshake::start(code, label, side));
  while (true) {
    VORMA_ASSIGN_OR_RETURN(auto event, waits.next_event());
    VORMA_ASSIGN_OR_RETURN(auto step, handshake.on_event(event));
    // The frame goes out before done is looked at: a step may carry both, and returning first
    // would leave the peer without the frame.
    if (step.send) {
      if (auto sent = waits.link().send_frame(*step.send); !sent)
        return std::unexpected(vorma::sync::relay_failure(std::move(sent.error())));
    }
    if (step.done) return std::move(*step.done);
  }
}

} // namespace vorma::app::sync
