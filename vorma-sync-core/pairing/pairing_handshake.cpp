/*
 * Runs one side of a SPAKE2 exchange followed by key confirmation, driven by relay events. The
 * peer's arrival releases our message, the peer's message yields the keys and our tag, and the
 * peer's tag yields the result. The state decides how a frame is read, since frames carry no type
 * that is looked at here. Errors met in on_event pass through fail(), which ends the handshake and
 * drops the keys.
 */
#include "vorma-sync-core/pairing/pairing_handshake.h"

#include <algorithm>
#include <array>

#include "vorma-sync-core/confirmation_mac.h"
#include "vorma-sync-core/internal/sodium.h"
#include "vorma-sync-core/pairing/check_pair_label.h"

namespace vorma::sync {
namespace {

ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_pairing_code(std::string_view code) {
  // Compares characters directly, so the result doesn't depend on the locale and digits of other
  // scripts are refused.
  return code.size() == 6 && std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; });
}

// "vorma-sync/v1/pair/A" or ".../B" followed by the label.
Bytes identity_of(PairSide side, std::string_view label) {
  std::string identity = "vorma-sync/v1/pair/";
  identity += static_cast<char>(side);
  identity += label;
  return {identity.begin(), identity.end()};
}

PairingFailure link_ended(const RelayEnded& ended) {
  // Both kinds show a fixed sentence, so no text is attached.
  return {ended.expired ? PairingFailureKind::Expired : PairingFailureKind::Cancelled};
}

} // namespace

std::expected<PairingHandshake, PairingFailure>
PairingHandshake::start(std::string_view code, std::string_view label, PairSide side) {
  // libsodium is to be initialised before its random source is used.
  internal::ensure_sodium();
  std::array<std::uint8_t, 64> random{};
  randombytes_buf(random.data(), random.size());
  auto started = start_with(code, label, side, random);
  // Runs whether start_with succeeded or refused its input, so the random bytes don't stay behind
  // on the stack.
  sodium_memzero(random.data(), random.size());
  return started;
}

std::expected<PairingHandshake, PairingFailure>
PairingHandshake::start_with(std::string_view code, std::string_view label, PairSide side,
                             std::span<const std::uint8_t, 64> random) {
  if (!is_pairing_code(code))
    return std::unexpected(core_error_to_failure(pairing_error("code must be 6 digits")));
  if (auto checked = check_pair_label(label); !checked)
    return std::unexpected(core_error_to_failure(checked.error()));
  // Both sides build both identities in the same order, whichever side they are. Different labels
  // therefore give different inputs to the exchange.
  const Bytes id_a = identity_of(PairSide::A, label);
  const Bytes id_b = identity_of(PairSide::B, label);
  return PairingHandshake(Spake2::start(side, bytes_of(code), id_a, id_b, random),
                          std::string(label), side);
}

std::unexpected<PairingFailure> PairingHandshake::fail(PairingFailure failure) {
  // Also turns a Done handshake into a Failed one when another event follows.
  state_ = HandshakeState::Failed;
  keys_.reset();
  return std::unexpected(std::move(failure));
}

std::expected<HandshakeStep, PairingFailure> PairingHandshake::on_event(const RelayEvent& event) {
  // Tested before the event is looked at, so even a RelayEnded gets this answer once the handshake
  // is over.
  if (state_ == HandshakeState::Done || state_ == HandshakeState::Failed)
    return fail(relay_failure("handshake already ended"));
  if (const auto* ended = std::get_if<RelayEnded>(&event)) return fail(link_ended(*ended));
  if (std::holds_alternative<PeerArrived>(event)) {
    if (state_ != HandshakeState::WaitingForPeer)
      return fail(relay_failure("unexpected peer signal"));
    state_ = HandshakeState::OwnMessageSent;
    const Spake2Message& own = spake_.message();
    return HandshakeStep{Bytes(own.begin(), own.end()), std::nullopt};
  }
  const Bytes& frame = std::get<RelayFrame>(event).bytes;
  if (state_ == HandshakeState::WaitingForPeer)
    return fail(relay_failure("frame before the peer arrived"));
  if (state_ == HandshakeState::OwnMessageSent) return take_peer_message(frame);
  // Only OwnTagSent is left here, so keys_ and transcript_ have been filled by take_peer_message.
  return take_peer_tag(frame);
}

std::expected<HandshakeStep, PairingFailure> PairingHandshake::take_peer_message(ByteView message) {
  auto spake_key = spake_.finish(message);
  if (!spake_key) return fail(core_error_to_failure(spake_key.error()));
  keys_ = derive_handshake_keys(*spake_key, label_);
  sodium_memzero(spake_key->data(), spake_key->size());

  const ByteView own = spake_.message();
  // A's message goes first on both sides. With B's order swapped, the two digests, tags and
  // fingerprints would differ.
  transcript_ = side_ == PairSide::A ? transcript_digest(own, message)
                                     : transcript_digest(message, own);
  const Mac32 tag =
      confirmation_mac(side_ == PairSide::A ? keys_->confirm_a : keys_->confirm_b, transcript_);
  state_ = HandshakeState::OwnTagSent;
  return HandshakeStep{Bytes(tag.begin(), tag.end()), std::nullopt};
}

std::expected<HandshakeStep, PairingFailure> PairingHandshake::take_peer_tag(ByteView tag) {
  // The mirror of the choice in take_peer_message: side A sent its tag under confirm_a, so it
  // expects one under confirm_b.
  const Mac32 expected =
      confirmation_mac(side_ == PairSide::A ? keys_->confirm_b : keys_->confirm_a, transcript_);
  // A tag of another length is compared as all zeros, so every refusal takes
  // the same comparison.
  Mac32 received{};
  // The length check also keeps a longer tag from being copied past the end of the array.
  if (tag.size() == received.size()) std::ranges::copy(tag, received.begin());
  const bool equal = confirmation_macs_equal(expected, received);
  if (!equal || tag.size() != received.size())
    return fail(core_error_to_failure(pairing_error("confirmation mismatch")));

  HandshakeSuccess success;
  success.fingerprint = pairing_fingerprint(transcript_);
  success.channel = side_ == PairSide::A ? PairChannel(keys_->k_ab, keys_->k_ba)
                                         : PairChannel(keys_->k_ba, keys_->k_ab);
  // Must come after the channel is built, which still reads k_ab and k_ba.
  keys_.reset();
  state_ = HandshakeState::Done;
  return HandshakeStep{std::nullopt, std::move(success)};
}

} // namespace vorma::sync
