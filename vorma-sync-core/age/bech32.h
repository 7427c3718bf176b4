// Bech32 (BIP 173 checksum) as age writes its keys: "age1..." recipients in
// lower case and "AGE-SECRET-KEY-1..." identities in upper case. Unlike
// BIP 173 there is no 90-character limit, and no witness version.
//
//   std::string text = bech32_encode("age", public_key);   // "age1..."
//   std::optional<Bech32Value> back = bech32_decode(text);  // hrp "age", 32 bytes
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync::age {

struct Bech32Value {
  std::string hrp; // lower case
  Bytes data;
};

// Lower-case text of `hrp` (lower case) and `data`.
std::string bech32_encode(std::string_view hrp, ByteView data);

// None for mixed case, a character outside the alphabet, a missing
// separator, a bad checksum or padding bits that are not zero.
std::optional<Bech32Value> bech32_decode(std::string_view text);

} // namespace vorma::sync::age
