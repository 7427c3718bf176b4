/*
 * Compares duration_text with a table of exact and fractional values in each unit.
 */
#include "vorma-core/duration_text.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

TEST(DurationText, LargestUnitWithSignificantDigits) {
  using std::chrono::nanoseconds;
  struct Case {
    long long ns;
    const char* text;
  };
  // The row 2,000,000,001 depends on the fraction's leading zeros, and 61.5s shows that seconds do
  // not roll over into minutes.
  const Case cases[] = {
      {0, "0ns"},
      {850, "850ns"},
      {1'000, "1\u00b5s"},
      {1'500, "1.5\u00b5s"},
      {1'200'000, "1.2ms"},
      {12'345'000, "12.345ms"},
      {1'234'567, "1.234567ms"},
      {2'000'000'000, "2s"},
      {2'000'000'001, "2.000000001s"},
      {61'500'000'000, "61.5s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(duration_text(nanoseconds(c.ns)), c.text) << c.ns;
}

} // namespace
} // namespace vorma
