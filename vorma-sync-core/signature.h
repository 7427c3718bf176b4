// Ed25519 signatures over labelled hashes: the signed message is always the
// 32-byte `labelled_hash` of the object, never the object itself.
//
//   Ed25519KeyPair keys = ed25519_key_pair_from_seed(secret.ed25519_seed);
//   Signature64 sig = sign_labelled(keys, HashLabel::Roster, signed_bytes);
//   VORMA_TRY(verify_labelled(signer_key, HashLabel::Roster, signed_bytes, sig));
#pragma once

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"
#include "vorma-sync-core/labelled_hash.h"

namespace vorma::sync {

// A device's signing key pair; the secret half is wiped when the value goes.
struct Ed25519KeyPair {
  std::array<std::uint8_t, 64> secret{}; // libsodium's form: seed then public key
  Key32 public_key{};

  Ed25519KeyPair() = default;
  Ed25519KeyPair(const Ed25519KeyPair&) = default;
  Ed25519KeyPair& operator=(const Ed25519KeyPair&) = default;
  ~Ed25519KeyPair();
};

// The key pair of a 32-byte seed (the stored form of a device's key).
Ed25519KeyPair ed25519_key_pair_from_seed(const Key32& seed);

Signature64 sign_labelled(const Ed25519KeyPair& keys, HashLabel label, ByteView message);

// Ok only for a canonical signature by a key that is a curve point of large
// order, with R of large order too; any failure is BadSignature alone.
SyncStatus verify_labelled(const Key32& public_key, HashLabel label, ByteView message,
                           const Signature64& signature);

} // namespace vorma::sync
