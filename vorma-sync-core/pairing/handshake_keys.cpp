/*
 * Derives the keys of a pairing and the short number its users compare. One exchange key, salted
 * with the label, goes through HKDF four times under different info strings, which is what sets
 * the four keys apart. Separately, the two exchanged messages are hashed into a transcript digest,
 * whose head is reduced to the fingerprint.
 */
#include "vorma-sync-core/pairing/handshake_keys.h"

#include <cstdio>

#include "vorma-sync-core/hkdf.h"
#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {
namespace {

Key32 expand(ByteView spake_key, ByteView salt, std::string_view info) {
  Bytes out = hkdf_sha256(spake_key, salt, info, 32);
  const Key32 key = take_array<32>(out);
  // sodium_memzero is used because a compiler may drop a plain memset of a buffer that is about to
  // die.
  sodium_memzero(out.data(), out.size());
  return key;
}

} // namespace

HandshakeKeys::~HandshakeKeys() {
  sodium_memzero(confirm_a.data(), confirm_a.size());
  sodium_memzero(confirm_b.data(), confirm_b.size());
  sodium_memzero(k_ab.data(), k_ab.size());
  sodium_memzero(k_ba.data(), k_ba.size());
}

HandshakeKeys derive_handshake_keys(const Key32& spake_key, std::string_view label) {
  const ByteView salt(reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  HandshakeKeys keys;
  keys.confirm_a = expand(spake_key, salt, "confirm-a");
  keys.confirm_b = expand(spake_key, salt, "confirm-b");
  keys.k_ab = expand(spake_key, salt, "k-ab");
  keys.k_ba = expand(spake_key, salt, "k-ba");
  return keys;
}

Digest32 transcript_digest(ByteView message_a, ByteView message_b) {
  internal::ensure_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Two updates hash the same bytes as the joined messages would. Order matters, so both ends must
  // pass side A's message first.
  crypto_hash_sha256_update(&state, message_a.data(), message_a.size());
  crypto_hash_sha256_update(&state, message_b.data(), message_b.size());
  Digest32 digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

std::string pairing_fingerprint(const Digest32& transcript) {
  // Widened before shifting: a byte of 0x80 or more, promoted to int, would reach the sign bit at
  // 24.
  const std::uint32_t head = (std::uint32_t{transcript[0]} << 24) |
                             (std::uint32_t{transcript[1]} << 16) |
                             (std::uint32_t{transcript[2]} << 8) | std::uint32_t{transcript[3]};
  // Six digits and the terminating NUL; the remainder is at most 999999, so it fits.
  char digits[7];
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(head % 1'000'000u));
  return digits;
}

} // namespace vorma::sync
