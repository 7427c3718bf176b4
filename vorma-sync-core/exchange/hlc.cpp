/*
 * Converts clocks to their fixed text and back, and moves a device's clock forward. tick_hlc
 * serves local changes and observe_hlc received ones, the latter after cap_received_hlc has
 * limited the wall time. No state is kept here: the caller owns the clock, passes it by reference
 * and must keep calls on the same clock from overlapping.
 */
#include "vorma-sync-core/exchange/hlc.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "vorma-sync-core/hex.h"

namespace vorma::sync {
namespace {

constexpr std::size_t kWallDigits = 13;
constexpr std::size_t kCounterAt = kWallDigits + 1;
constexpr std::size_t kCounterDigits = 6;
// Offset 21: wall at 0 to 12, a dash at 13, counter at 14 to 19, a dash at 20. The 32 node digits
// then end at 53.
constexpr std::size_t kNodeAt = kCounterAt + kCounterDigits + 1;

bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Expects checked digits. Thirteen of them fit easily in 64 bits.
std::uint64_t decimal(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits)
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// Compares with the maximum less b, as a + b itself could wrap before the test.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

} // namespace

std::string format_hlc(const Hlc& clock) {
  // "{wall:013}-{counter:06}-{node hex}" written straight into one text:
  // every merged field formats its clock, so this stays free of formatting
  // machinery and temporaries.
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the 20 digits of the largest 64-bit number; the 16 below cover the 10 of a 32-bit
  // one, so to_chars cannot fail.
  char wall[24];
  char counter[16];
  const auto wall_end = std::to_chars(std::begin(wall), std::end(wall), clock.wall_ms).ptr;
  const auto counter_end = std::to_chars(std::begin(counter), std::end(counter), clock.counter).ptr;
  const auto wall_digits = static_cast<std::size_t>(wall_end - wall);
  const auto counter_digits = static_cast<std::size_t>(counter_end - counter);
  std::string text;
  text.reserve(kHlcTextLength + wall_digits);
  // The test comes first because the unsigned difference would wrap for longer numbers. A wall of
  // 7 gets 12 zeros.
  text.append(wall_digits < kWallDigits ? kWallDigits - wall_digits : 0, '0');
  text.append(wall, wall_digits);
  text.push_back('-');
  text.append(counter_digits < kCounterDigits ? kCounterDigits - counter_digits : 0, '0');
  text.append(counter, counter_digits);
  text.push_back('-');
  for (const std::uint8_t byte : clock.node.bytes) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

SyncResult<Hlc> parse_hlc(std::string_view text) {
  // The length is checked first, which keeps the indexing and the substr calls in range.
  if (text.size() != kHlcTextLength || text[kWallDigits] != '-' || text[kNodeAt - 1] != '-')
    return sync_fail(SyncErrorKind::Codec);
  const std::string_view wall = text.substr(0, kWallDigits);
  const std::string_view counter = text.substr(kCounterAt, kCounterDigits);
  if (!all_digits(wall) || !all_digits(counter)) return sync_fail(SyncErrorKind::Codec);
  auto node = parse_hex_array<16>(text.substr(kNodeAt));
  if (!node) return sync_fail(SyncErrorKind::BadHex);
  return Hlc{.node = DeviceId{*node},
             .wall_ms = decimal(wall),
             .counter = static_cast<std::uint32_t>(decimal(counter))};
}

Hlc tick_hlc(Hlc& clock, std::uint64_t now_ms) {
  if (now_ms > clock.wall_ms) {
    clock.wall_ms = now_ms;
    clock.counter = 0;
  } else if (clock.counter < kHlcMaxCounter) {
    ++clock.counter;
  } else {
    // A full counter borrows the next millisecond: wall 100 with 999999 becomes wall 101 with 0.
    clock.counter = 0;
    if (clock.wall_ms != std::numeric_limits<std::uint64_t>::max()) ++clock.wall_ms;
  }
  return clock;
}

Hlc cap_received_hlc(Hlc received, std::uint64_t now_ms) {
  received.wall_ms = std::min(received.wall_ms, saturating_add(now_ms, kHlcMaxAheadMs));
  return received;
}

void observe_hlc(Hlc& clock, const Hlc& received, std::uint64_t now_ms) {
  const Hlc capped = cap_received_hlc(received, now_ms);
  // The node is left out, so an equal wall and counter change nothing. The next tick_hlc then
  // steps past the pair taken over.
  if (std::pair(capped.wall_ms, capped.counter) > std::pair(clock.wall_ms, clock.counter)) {
    clock.wall_ms = capped.wall_ms;
    clock.counter = capped.counter;
  }
}

} // namespace vorma::sync
