// This desktop's own public identity with its signing keys: what it signs
// roster records and envelope headers with, and the id it is known by.
//
//   DeviceKeys me{ed25519_key_pair_from_seed(seed), age_public_key};
//   DeviceId id = me.id();
#pragma once

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/signature.h"

namespace vorma::sync {

struct DeviceKeys {
  Ed25519KeyPair signing;
  Key32 x25519{}; // the public key of the desktop's age X25519 identity

  DeviceId id() const { return derive_device_id(signing.public_key, x25519); }
};

} // namespace vorma::sync
