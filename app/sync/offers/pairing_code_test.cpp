/*
 * Checks the pairing code and its display helpers from outside, through make_pairing_code,
 * os_random_bytes, display_pair_label and display_pair_code. Scripted draws stand in for the
 * random source, so the exact code and the number of draws used can both be compared. The system
 * source can only be tested for shape: different bytes, six digits.
 */
#include "app/sync/offers/pairing_code.h"

#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::app::sync {
namespace {

// Hands out the given 32-bit numbers big-endian, one per four bytes asked;
// fails once they run out.
struct ScriptedDraws {
  std::deque<std::uint32_t> numbers;
  int taken = 0;

  // The returned source captures this, so it must not outlive the ScriptedDraws it came from.
  RandomSource source() {
    return [this](std::span<std::uint8_t> bytes) -> std::expected<void, std::string> {
      // A request for another size fails too, and leaves the queue as it was.
      if (numbers.empty() || bytes.size() != 4) return std::unexpected(std::string("no more"));
      const std::uint32_t n = numbers.front();
      numbers.pop_front();
      ++taken;
      for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
      return {};
    };
  }
};

TEST(PairingCode, DrawsAtOrAboveTheBoundAreThrownAwaySoEveryCodeIsEquallyLikely) {
  // The bound is 4,294,000,000, the largest multiple of 1,000,000 that fits in 32 bits; 0xFFF13D80
  // is that same number. Below it the code is the remainder: 4,293,999,999 gives 999999 and
  // 1,000,123 gives 000123, with leading zeros kept.
  const struct {
    std::vector<std::uint32_t> draws;
    std::string code;
    int taken;
  } cases[] = {
      {{5}, "000005", 1},
      {{0}, "000000", 1},
      {{4'293'999'999u}, "999999", 1},
      {{4'294'000'000u, 5}, "000005", 2},
      {{0xFFFFFFFFu, 4'294'000'000u, 0xFFF13D80u, 1'000'123}, "000123", 4},
      {{1'234'567}, "234567", 1},
  };
  for (const auto& c : cases) {
    ScriptedDraws draws{{c.draws.begin(), c.draws.end()}};
    auto code = make_pairing_code(draws.source());
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(draws.taken, c.taken) << c.code;
  }
}

TEST(PairingCode, AFailingRandomSourceIsNamed) {
  ScriptedDraws draws{{4'294'000'000u}}; // one rejected draw, then the source fails
  auto code = make_pairing_code(draws.source());
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "sync: no randomness: no more");
}

TEST(PairingCode, TheSystemSourceFillsEveryByte) {
  // Two 64-byte draws agreeing, or one staying all zero, would mean bytes were left unset.
  std::vector<std::uint8_t> first(64, 0), second(64, 0);
  ASSERT_TRUE(os_random_bytes(first));
  ASSERT_TRUE(os_random_bytes(second));
  EXPECT_NE(first, second);
  EXPECT_NE(first, std::vector<std::uint8_t>(64, 0));
  auto code = make_pairing_code(os_random_bytes);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->size(), 6u);
  EXPECT_EQ(code->find_first_not_of("0123456789"), std::string::npos);
}

TEST(PairingCode, LabelAndCodeAreShownWithADash) {
  const std::pair<std::string, std::string> labels[] = {
      {"ABCD2345", "ABCD-2345"}, {"ABCD", "ABCD"}, {"ABCDE", "ABCD-E"}, {"", ""}};
  // The dash follows the fourth character only when more text comes after it, so "ABCD" stays
  // whole.
  for (const auto& [label, shown] : labels)
    EXPECT_EQ(display_pair_label(label), shown);
  const std::pair<std::string, std::string> codes[] = {
      {"000005", "000-005"}, {"999999", "999-999"}, {"12345", "12345"}};
  // A code that isn't six digits long, like "12345", comes back unchanged.
  for (const auto& [code, shown] : codes)
    EXPECT_EQ(display_pair_code(code), shown);
}

} // namespace
} // namespace vorma::app::sync
