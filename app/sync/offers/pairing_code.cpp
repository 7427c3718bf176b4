/*
 * Draws pairing codes from a random source passed in by the caller, and splits labels and codes
 * with a dash for reading aloud or typing.
 */
#include "app/sync/offers/pairing_code.h"

#include <array>

#include <fmt/format.h>

#include "vorma-core/random.h"

namespace vorma::app::sync {

std::expected<void, std::string> os_random_bytes(std::span<std::uint8_t> bytes) {
  if (auto filled = fill_random_bytes(bytes); !filled) return std::unexpected(filled.error().message);
  return {};
}

std::expected<std::string, std::string> make_pairing_code(const RandomSource& random) {
  for (;;) {
    std::array<std::uint8_t, 4> draw{};
    if (auto filled = random(draw); !filled)
      return std::unexpected("sync: no randomness: " + filled.error());
    const std::uint32_t number = (std::uint32_t{draw[0]} << 24) | (std::uint32_t{draw[1]} << 16) |
                                 (std::uint32_t{draw[2]} << 8) | std::uint32_t{draw[3]};
    // Keeping the top 967296 values would favour the codes 000000 to 967295, so the loop draws
    // again. A draw of 1000005 is kept and gives "000005".
    if (number >= kPairingDrawBound) continue;
    return fmt::format("{:06}", number % 1'000'000u);
  }
}

std::string display_pair_label(std::string_view label) {
  // Exactly four characters get no dash, as nothing would follow it.
  if (label.size() <= 4) return std::string(label);
  return std::string(label.substr(0, 4)) + "-" + std::string(label.substr(4));
}

std::string display_pair_code(std::string_view code) {
  if (code.size() != 6) return std::string(code);
  return std::string(code.substr(0, 3)) + "-" + std::string(code.substr(3));
}

} // namespace vorma::app::sync
