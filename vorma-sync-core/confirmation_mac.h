// The key-confirmation MAC of the pairing handshake: each side proves it
// derived the same keys without showing them.
//
//   Mac32 mine = confirmation_mac(confirm_key, transcript_hash);
//   if (!confirmation_macs_equal(mine, theirs)) ...
#pragma once

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/phone_code.h"

namespace vorma::sync {

// HMAC-SHA256 keyed with a 32-byte confirmation key over a 32-byte value.
Mac32 confirmation_mac(const Key32& key, const Digest32& value);

// Constant-time comparison.
bool confirmation_macs_equal(const Mac32& a, const Mac32& b);

} // namespace vorma::sync
