// The hybrid logical clock that stamps every synced field: wall milliseconds,
// a counter of changes within one millisecond, and the id of the device whose
// clock made the value. Clocks order by wall, counter, then node bytes, so two
// devices always agree which of two edits is the newer.
//
//   Hlc clock{.node = device};
//   Hlc stamp = tick_hlc(clock, now_ms);          // a local change
//   observe_hlc(clock, *parse_hlc(text), now_ms); // a received one
//   std::string text = format_hlc(stamp);         // 53 characters
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

struct Hlc {
  DeviceId node{};
  std::uint64_t wall_ms = 0;
  std::uint32_t counter = 0; // 0 to 999999

  // Wall first, then counter, then node bytes.
  friend std::strong_ordering operator<=>(const Hlc& a, const Hlc& b) {
    if (auto c = a.wall_ms <=> b.wall_ms; c != 0) return c;
    if (auto c = a.counter <=> b.counter; c != 0) return c;
    return a.node <=> b.node;
  }
  friend bool operator==(const Hlc&, const Hlc&) = default;
};

inline constexpr std::uint32_t kHlcMaxCounter = 999999;
inline constexpr std::size_t kHlcTextLength = 53;
// How far ahead of this device's wall clock a received clock may pull it.
inline constexpr std::uint64_t kHlcMaxAheadMs = 600000;

// 13+ zero-filled wall digits, '-', 6 counter digits, '-', 32 lowercase hex.
std::string format_hlc(const Hlc& clock);
// Exactly the 53-character form; Codec for any other shape, BadHex for a
// node that is not lowercase hex.
SyncResult<Hlc> parse_hlc(std::string_view text);

// Advances `clock` for one local change and returns the change's stamp.
Hlc tick_hlc(Hlc& clock, std::uint64_t now_ms);
// A received clock with its wall time held to at most ten minutes past now.
Hlc cap_received_hlc(Hlc received, std::uint64_t now_ms);
// Moves `clock` up to a received clock (capped); the node stays this device's.
void observe_hlc(Hlc& clock, const Hlc& received, std::uint64_t now_ms);

} // namespace vorma::sync
