// Base64 (RFC 4648): the one encoder for bytes that must travel as text.
// Standard form: "+/" alphabet with "=" padding, no line breaks (policy
// hashes, nonces, audio clips handed to the front end). URL-safe form: "-_"
// alphabet without padding (PKCE values, OAuth state, JWT pieces).
//
//   std::string text = vorma::base64_encode(clip);            // "AAAAAA==" ...
//   std::string state = vorma::base64url_encode(random_bytes); // 43 characters for 32 bytes
//   auto payload = vorma::base64url_decode(jwt_piece);         // none unless canonical
//   auto chain = vorma::base64_decode(welcome_chain);          // none unless canonical
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorma {

// Four characters per started group of three bytes; "" for no bytes.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The URL-safe alphabet without "=": ceil(4n/3) characters for n bytes.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

// The bytes of a standard text exactly as `base64_encode` writes it: "="
// padding required, no white space. None for any other text (a length that is
// not a multiple of four, a character outside the alphabet, "=" anywhere but
// the last one or two places, unused trailing bits that are not zero).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The bytes of a URL-safe text exactly as `base64url_encode` writes it. None
// for any other text: a character outside the alphabet (padding "=" too), a
// length that no byte count gives, or unused trailing bits that are not zero
// (so that one byte sequence has one text).
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

} // namespace vorma
