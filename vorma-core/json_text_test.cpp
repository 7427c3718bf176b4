/*
 * Checks the direct JSON writers for numbers against the codec's own dump of the same value. Each
 * test appends into a string and compares it with what dumped gives, so the expected text follows
 * the codec instead of being written out by hand. Fixed edge values come first, then a long run of
 * random doubles.
 */
#include "vorma-core/json_text.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/json.h"

namespace vorma {
namespace {

// The codec's compact dump, which every function here must match byte for byte.
template <class T> std::string dumped(const T& value) { return OrderedJson(value).dump(); }

// Covers both zeros, values written with and without an exponent, and the limits of double down to
// the smallest subnormal.
TEST(JsonText, NumbersAreTheCodecsText) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -2.5,
                          1700000000.0,
                          1700000000.123456,
                          0.1,
                          1e-5,
                          0.0001,
                          123456789012345678.0,
                          1e21,
                          1e300,
                          -1e-300,
                          std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::lowest()};
  for (const double value : cases) {
    // The leading "x" shows that the writer appends and leaves earlier content alone.
    std::string written = "x";
    append_json_number(written, value);
    EXPECT_EQ(written, "x" + dumped(value)) << value;
  }
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int round = 0; round < 20000; ++round) {
    // Random bit patterns, unlike random values, spread over all exponents and can also give
    // subnormals, infinities and NaN.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    std::string written;
    append_json_number(written, value);
    // Prints the bits, since a decimal rendering may not identify the double; ASSERT stops at the
    // first mismatch.
    ASSERT_EQ(written, dumped(value)) << bits;
  }
}

TEST(JsonText, NonFiniteNumbersAreNull) {
  for (const double value :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    std::string written;
    append_json_number(written, value);
    EXPECT_EQ(written, "null");
    EXPECT_EQ(written, dumped(value));
  }
}

TEST(JsonText, IntegersAreTheCodecsText) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through double would
  // change its last digit.
  for (const std::int64_t value :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42}, std::int64_t{9007199254740993},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    std::string written;
    append_json_integer(written, value);
    EXPECT_EQ(written, dumped(value)) << value;
  }
}

} // namespace
} // namespace vorma
