// Reading standard Base64 (RFC 4648 section 4) as vorma::base64_encode writes
// it: the "+/" alphabet, "=" padding required, no white space, and zero
// unused bits, so one byte string has exactly one text.
//
//   std::optional<Bytes> chain = decode_padded_base64(welcome_chain_text);
#pragma once

#include <optional>
#include <string_view>

#include "vorma-sync-core/bytes.h"

namespace vorma::sync {

// None for any other text: a length that is not a multiple of four, a
// character outside the alphabet, "=" anywhere but the last one or two
// places, or unused trailing bits that are not zero.
std::optional<Bytes> decode_padded_base64(std::string_view text);

} // namespace vorma::sync
