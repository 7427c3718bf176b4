/*
 * Checks the clock's text form, its order and the two ways it moves. Format and parse are tested
 * as a round trip, against fmt as a second formatter, and on refused shapes with their error
 * kinds. The tick and observe tests start from a given clock and time, and compare wall, counter
 * and node afterwards, including at the limits of the counter and of 64-bit time.
 */
#include "vorma-sync-core/exchange/hlc.h"

#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

// Sets only the first byte, which is enough to order two nodes and shows as the first two hex
// digits.
DeviceId node(std::uint8_t first) {
  DeviceId id;
  id.bytes[0] = first;
  return id;
}

TEST(HlcText, RoundTripsTheFixedForm) {
  Hlc clock{.node = node(0xab), .wall_ms = 1767110400000, .counter = 42};
  const std::string text = format_hlc(clock);
  EXPECT_EQ(text, "1767110400000-000042-ab000000000000000000000000000000");
  EXPECT_EQ(text.size(), kHlcTextLength);
  EXPECT_EQ(*parse_hlc(text), clock);
  EXPECT_EQ(format_hlc(Hlc{}), "0000000000000-000000-00000000000000000000000000000000");
}

// The text keeps the zero-padded form a formatter gives, also past its widths.
TEST(HlcText, FormatsAsTheZeroPaddedFields) {
  // Two clocks straddle the widths: 9999999999999 just fills 13 digits, and 10000000000000 with
  // counter 1000000 goes one digit past both. These texts are only formatted, as parse_hlc takes
  // no more than the fixed length.
  const Hlc clocks[] = {
      {.node = node(0x01), .wall_ms = 0, .counter = 0},
      {.node = node(0xff), .wall_ms = 7, .counter = 999999},
      {.node = node(0x10), .wall_ms = 9999999999999, .counter = 1},
      {.node = node(0x7f), .wall_ms = 10000000000000, .counter = 1000000},
      {.node = node(0xc3),
       .wall_ms = std::numeric_limits<std::uint64_t>::max(),
       .counter = std::numeric_limits<std::uint32_t>::max()},
  };
  for (const auto& clock : clocks) {
    std::string hex;
    for (const auto byte : clock.node.bytes)
      hex += fmt::format("{:02x}", byte);
    EXPECT_EQ(format_hlc(clock), fmt::format("{:013}-{:06}-{}", clock.wall_ms, clock.counter, hex))
        << clock.wall_ms;
  }
}

TEST(HlcText, RefusesEveryOtherShape) {
  const std::string good = "1767110400000-000042-ab000000000000000000000000000000";
  struct Case {
    std::string text;
    SyncErrorKind kind;
  };
  // Each case breaks one thing. The plus sign replaces a digit to keep the length at 53, so only
  // the digit check can catch it. BadHex appears only when length, dashes and digits are right.
  const Case cases[] = {
      {good.substr(1), SyncErrorKind::Codec},
      {good + "0", SyncErrorKind::Codec},
      {"+767110400000-000042-ab000000000000000000000000000000", SyncErrorKind::Codec},
      {"1767110400000-00004a-ab000000000000000000000000000000", SyncErrorKind::Codec},
      {"1767110400000_000042-ab000000000000000000000000000000", SyncErrorKind::Codec},
      {"1767110400000-000042_ab000000000000000000000000000000", SyncErrorKind::Codec},
      {"1767110400000-000042-AB000000000000000000000000000000", SyncErrorKind::BadHex},
      {"1767110400000-000042-zz000000000000000000000000000000", SyncErrorKind::BadHex},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hlc(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, c.kind) << c.text;
  }
}

TEST(HlcOrder, WallThenCounterThenNodeBytes) {
  // The larger clock has smaller later parts where it can: wall 11 wins despite counter 0 and node
  // 0. Node 0x80 must rank above 1, which fails if bytes compare as signed.
  const Hlc base{.node = node(1), .wall_ms = 10, .counter = 5};
  EXPECT_LT(base, (Hlc{.node = node(0), .wall_ms = 11, .counter = 0}));
  EXPECT_LT(base, (Hlc{.node = node(0), .wall_ms = 10, .counter = 6}));
  EXPECT_LT(base, (Hlc{.node = node(0x80), .wall_ms = 10, .counter = 5}));
  EXPECT_EQ(base, (Hlc{.node = node(1), .wall_ms = 10, .counter = 5}));
}

TEST(HlcTick, AdvancesForEveryLocalChange) {
  struct Case {
    std::uint64_t wall;
    std::uint32_t counter;
    std::uint64_t now;
    std::uint64_t want_wall;
    std::uint32_t want_counter;
  };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {100, 7, 200, 200, 0},      // the wall clock moved on
      {100, 7, 100, 100, 8},      // same millisecond
      {100, 7, 50, 100, 8},       // the wall clock went back
      {100, 999999, 100, 101, 0}, // counter full
      {kMax, 999999, 5, kMax, 0}, // nowhere left to go
  };
  for (const auto& c : cases) {
    Hlc clock{.node = node(9), .wall_ms = c.wall, .counter = c.counter};
    const Hlc stamp = tick_hlc(clock, c.now);
    // The stamp is a copy of the clock after the step, not before it.
    EXPECT_EQ(stamp, clock);
    EXPECT_EQ(clock.wall_ms, c.want_wall) << c.wall << " " << c.now;
    EXPECT_EQ(clock.counter, c.want_counter) << c.wall << " " << c.now;
    EXPECT_EQ(clock.node, node(9));
  }
}

TEST(HlcObserve, TakesANewerClockCappedTenMinutesAhead) {
  const std::uint64_t now = 1'000'000'000;
  Hlc clock{.node = node(1), .wall_ms = now, .counter = 3};

  observe_hlc(clock, Hlc{.node = node(2), .wall_ms = now, .counter = 2}, now);
  EXPECT_EQ(clock.counter, 3u) << "an older clock changes nothing";

  // Twenty minutes ahead is 1200000 ms, so the wall stops at now + 600000. The counter 4 is taken
  // over as received, even though the wall was cut.
  observe_hlc(clock, Hlc{.node = node(2), .wall_ms = now + 20 * 60 * 1000, .counter = 4}, now);
  EXPECT_EQ(clock.wall_ms, now + kHlcMaxAheadMs);
  EXPECT_EQ(clock.counter, 4u);
  EXPECT_EQ(clock.node, node(1)) << "the node stays this device's";

  // Adding 600000 to a time 5 below the maximum would wrap to 599994, and the cap would then pull
  // the received wall down to that.
  Hlc far{.node = node(1), .wall_ms = 0, .counter = 0};
  observe_hlc(far, Hlc{.node = node(2), .wall_ms = std::numeric_limits<std::uint64_t>::max()},
              std::numeric_limits<std::uint64_t>::max() - 5);
  EXPECT_EQ(far.wall_ms, std::numeric_limits<std::uint64_t>::max()) << "the cap saturates";
}

} // namespace
} // namespace vorma::sync
