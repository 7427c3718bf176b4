// SHA-256 of a text, through OpenSSL.
//
//   auto digest = sha256(verifier);            // 32 bytes
//   std::string hex = sha256_hex(text);        // 64 lower-case hex digits
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorma::app {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// Lower-case hexadecimal of the digest's first `bytes` bytes (all 32 by default).
std::string sha256_hex(std::string_view text, std::size_t bytes = 32);

} // namespace vorma::app
