/*
 * Computes and compares HMAC-SHA256 confirmation values with libsodium.
 */
#include "vorma-sync-core/confirmation_mac.h"

#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

Mac32 confirmation_mac(const Key32& key, const Digest32& value) {
  internal::ensure_sodium();
  Mac32 mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, value.data(), value.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  // The state is derived from the key, so it is wiped before the stack is reused.
  sodium_memzero(&state, sizeof state);
  return mac;
}

bool confirmation_macs_equal(const Mac32& a, const Mac32& b) {
  // Takes the same time wherever the first difference lies, unlike operator==.
  return crypto_verify_32(a.data(), b.data()) == 0;
}

} // namespace vorma::sync
