// The pairing code a desktop offer shows: six decimal digits drawn evenly
// from the system's random source, and the display forms of the offer's
// label and code that the user reads off this screen.
//
//   auto code = make_pairing_code(os_random_bytes);   // "000005", or "sync: no randomness: …"
//   show(display_pair_label(label), display_pair_code(*code));   // "ABCD-2345", "000-005"
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vorma::app::sync {

// Fills the bytes from a random source; the source's own error text otherwise.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// The kernel's random generator (getrandom); its failure reads as the
// system's error text.
std::expected<void, std::string> os_random_bytes(std::span<std::uint8_t> bytes);

// Draws below this bound are thrown away, so that each of the million codes
// is equally likely (4294000000 is the largest multiple of 1000000 in 32 bits).
inline constexpr std::uint32_t kPairingDrawBound = 4'294'000'000u;

// Six digits with leading zeros, from big-endian 32-bit draws of `random`;
// "sync: no randomness: {why}" when the source fails.
std::expected<std::string, std::string> make_pairing_code(const RandomSource& random);

// A label longer than four characters with '-' after the fourth; a shorter
// one as it is.
std::string display_pair_label(std::string_view label);
// Six digits as "ddd-ddd"; any other text as it is.
std::string display_pair_code(std::string_view code);

} // namespace vorma::app::sync
