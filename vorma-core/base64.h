// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): the one
// encoder for bytes that must travel as text (policy hashes, nonces, audio
// clips handed to the front end).
//
//   std::string text = vorma::base64_encode(clip);   // "AAAAAA==" ...
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vorma {

// Four characters per started group of three bytes; "" for no bytes.
std::string base64_encode(std::span<const std::uint8_t> bytes);

} // namespace vorma
