// age X25519 keys in their text forms: a recipient is "age1" and the public
// key in lower-case Bech32, an identity "AGE-SECRET-KEY-1" and the secret
// scalar in upper-case Bech32 (how age-keygen writes them).
//
//   std::string secret_text = identity_text(secret);        // "AGE-SECRET-KEY-1..."
//   SyncResult<Key32> secret = parse_identity(secret_text);  // BadKey for anything else
//   std::string recipient = recipient_text(public_key_of(*secret));
#pragma once

#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync::age {

std::string recipient_text(const Key32& public_key);
// BadKey unless the text is a 32-byte key under "age" (either case, not mixed).
SyncResult<Key32> parse_recipient(std::string_view text);

std::string identity_text(const Key32& secret);
// BadKey unless the text is a 32-byte key under "age-secret-key-".
SyncResult<Key32> parse_identity(std::string_view text);

// The X25519 public key of a secret scalar.
Key32 public_key_of(const Key32& secret);

// A fresh secret from the system's random source.
Key32 generate_identity();

} // namespace vorma::sync::age
