/*
 * Signs and verifies the labelled hash of a message with libsodium. Both directions compute the
 * digest in the same way, so a signature holds only for the label and message it was made with.
 */
#include "vorma-sync-core/signature.h"

#include "vorma-sync-core/internal/sodium.h"

namespace vorma::sync {

// A plain memset on a dying object may be optimised away; sodium_memzero is not. Each copy of a
// pair wipes its own secret.
Ed25519KeyPair::~Ed25519KeyPair() { sodium_memzero(secret.data(), secret.size()); }

Ed25519KeyPair ed25519_key_pair_from_seed(const Key32& seed) {
  internal::ensure_sodium();
  Ed25519KeyPair keys;
  crypto_sign_seed_keypair(keys.public_key.data(), keys.secret.data(), seed.data());
  return keys;
}

Signature64 sign_labelled(const Ed25519KeyPair& keys, HashLabel label, ByteView message) {
  internal::ensure_sodium();
  const Digest32 digest = labelled_hash(label, message);
  Signature64 signature{};
  // The length output is not requested, since an Ed25519 signature is always 64 bytes.
  crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), keys.secret.data());
  return signature;
}

SyncStatus verify_labelled(const Key32& public_key, HashLabel label, ByteView message,
                           const Signature64& signature) {
  internal::ensure_sodium();
  const Digest32 digest = labelled_hash(label, message);
  // libsodium's strict verifier refuses a non-canonical S, a small-order or
  // non-canonical key or R, and compares R on its encoding.
  if (crypto_sign_verify_detached(signature.data(), digest.data(), digest.size(),
                                  public_key.data()) != 0)
    return sync_fail(SyncErrorKind::BadSignature);
  return {};
}

} // namespace vorma::sync
