/*
 * Checks the number helpers on small literal inputs: medians of odd, even and empty lists, the
 * place of -0.0 and NaN after sorting, interpolated percentiles, and null for reals that are not
 * finite.
 */
#include "app/insights/numbers.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vorma::app::insights {
namespace {

TEST(InsightNumbers, MedianOfOddEvenAndEmptyLists) {
  struct Case {
    std::vector<double> values;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{7}, 7},
      {{600, 1200, 3000, 4200}, 2100},
      {{300, 900, 600}, 600},
      {{2, 5}, 3.5},
  };
  for (const Case& c : cases) EXPECT_EQ(median(c.values), c.expected);
}

TEST(InsightNumbers, TotalOrderPutsNegativeZeroFirstAndNanLast) {
  std::vector<double> v{std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, -1.0};
  sort_total(v);
  EXPECT_EQ(v[0], -1.0);
  // -0.0 and 0.0 compare equal, so only the sign bit shows which zero came first.
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_FALSE(std::signbit(v[2]));
  EXPECT_TRUE(std::isnan(v[3]));
}

TEST(InsightNumbers, QuantileInterpolatesBetweenNeighbours) {
  const std::vector<double> v{10, 20, 30, 40, 50};
  // Position 4 * 0.1 = 0.4 gives 10 + 0.4 * 10 = 14; at 0.9, position 3.6 gives 46.
  EXPECT_DOUBLE_EQ(quantile(v, 0.1), 14);
  EXPECT_DOUBLE_EQ(quantile(v, 0.5), 30);
  EXPECT_DOUBLE_EQ(quantile(v, 0.9), 46);
  EXPECT_DOUBLE_EQ(quantile({5}, 0.25), 5);
}

TEST(InsightNumbers, NonFiniteRealsAreNull) {
  EXPECT_TRUE(json_number(INFINITY).is_null());
  EXPECT_TRUE(json_number(std::nan("")).is_null());
  EXPECT_TRUE(json_number(std::optional<double>()).is_null());
  EXPECT_EQ(json_number(0.5).dump(), "0.5");
}

} // namespace
} // namespace vorma::app::insights
