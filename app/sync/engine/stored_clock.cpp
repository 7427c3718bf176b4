#include "app/sync/engine/stored_clock.h"

#include <algorithm>

#include "vorma-sync-core/hex.h"

namespace vorma::app::sync {
namespace {

constexpr std::size_t kWallDigits = 13;
constexpr std::size_t kCounterDigits = 6;
constexpr std::size_t kNodeDigits = 32;
constexpr std::size_t kClockLength = kWallDigits + 1 + kCounterDigits + 1 + kNodeDigits;

bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t decimal(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits)
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

} // namespace

vorma::sync::SyncResult<EngineClock> parse_stored_clock(std::string_view text) {
  using vorma::sync::SyncErrorKind;
  if (text.size() != kClockLength || text[kWallDigits] != '-' ||
      text[kWallDigits + 1 + kCounterDigits] != '-')
    return vorma::sync::sync_fail(SyncErrorKind::Codec);
  const std::string_view wall = text.substr(0, kWallDigits);
  const std::string_view counter = text.substr(kWallDigits + 1, kCounterDigits);
  const std::string_view node = text.substr(kWallDigits + 1 + kCounterDigits + 1);
  if (!all_digits(wall) || !all_digits(counter) || !vorma::sync::parse_hex(node))
    return vorma::sync::sync_fail(SyncErrorKind::Codec);
  return EngineClock{.wall_ms = decimal(wall),
                     .counter = static_cast<std::uint32_t>(decimal(counter))};
}

} // namespace vorma::app::sync
