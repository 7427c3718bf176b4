/*
 * Derives a device id by hashing the public keys under a fixed label and cutting the digest to 16
 * bytes, and converts ids to and from hex text.
 */
#include "vorma-sync-core/device_id.h"

#include "vorma-core/error.h"
#include "vorma-sync-core/hex.h"
#include "vorma-sync-core/internal/framed_sha256.h"

namespace vorma::sync {

DeviceId derive_device_id(const Key32& ed25519, const std::optional<Key32>& x25519) {
  // A missing X25519 key is left out of the hashed parts, not replaced by zeros.
  const Digest32 digest = x25519
                              ? internal::framed_sha256("vorma-sync/v1/device", {ed25519, *x25519})
                              : internal::framed_sha256("vorma-sync/v1/device", {ed25519});
  return DeviceId{take_array<16>(digest)};
}

SyncResult<DeviceId> parse_device_id(std::string_view text) {
  VORMA_ASSIGN_OR_RETURN(auto bytes, parse_hex_array<16>(text));
  return DeviceId{bytes};
}

std::string to_string(const DeviceId& id) { return to_hex(id.bytes); }

} // namespace vorma::sync
