// What both ends of a pairing derive from the key exchange: the two
// confirmation keys, the two directional channel keys, the transcript digest
// they confirm and the fingerprint the users compare.
//
//   HandshakeKeys keys = derive_handshake_keys(spake_key, label);
//   Digest32 t = transcript_digest(msg_a, msg_b);
//   std::string shown = pairing_fingerprint(t);     // "000042"
#pragma once

#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

// Overwritten with zeros when dropped.
struct HandshakeKeys {
  Key32 confirm_a{};
  Key32 confirm_b{};
  Key32 k_ab{};
  Key32 k_ba{};

  HandshakeKeys() = default;
  HandshakeKeys(const HandshakeKeys&) = default;
  HandshakeKeys& operator=(const HandshakeKeys&) = default;
  ~HandshakeKeys();
};

// HKDF-SHA-256 with the label bytes as salt, expanded under "confirm-a",
// "confirm-b", "k-ab" and "k-ba".
HandshakeKeys derive_handshake_keys(const Key32& spake_key, std::string_view label);

// SHA-256 of side A's message followed by side B's.
Digest32 transcript_digest(ByteView message_a, ByteView message_b);

// The digest's first four bytes, big-endian, modulo 1,000,000, as six digits.
std::string pairing_fingerprint(const Digest32& transcript);

} // namespace vorma::sync
