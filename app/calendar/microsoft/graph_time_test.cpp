/*
 * Pins the two directions of Graph time text: instants written as whole UTC seconds for queries,
 * and event date-times read back with microseconds. The expected values are exact, so a change in
 * rounding shows up as a failure.
 */
#include "app/calendar/microsoft/graph_time.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vorma-core/clock.h"

namespace vorma::app::calendar {
namespace {

constexpr double kMarch1At9 = 1740819600.0; // 2025-03-01T09:00:00Z

TEST(GraphTimeTest, QueryInstantsAreWholeUtcSeconds) {
  EXPECT_EQ(format_query_instant(kMarch1At9 + 0.7), "2025-03-01T09:00:00Z");
  EXPECT_EQ(format_query_instant(kMarch1At9 + 0.7 + 168 * 3600.0), "2025-03-08T09:00:00Z");
  EXPECT_EQ(format_query_instant(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_query_instant(-0.5), "1970-01-01T00:00:00Z"); // toward zero
  EXPECT_EQ(format_query_instant(-1.5), "1969-12-31T23:59:59Z");
  // Not a number is written as the epoch, unlike the infinite and far values below, which fall
  // back to the current time.
  EXPECT_EQ(format_query_instant(std::nan("")), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_query_instant(951782400), "2000-02-29T00:00:00Z");
}

TEST(GraphTimeTest, InstantsPastFourDigitYearsWriteTheCurrentTime) {
  // 253402300800 is the first second of year 10000, one past the last instant that is still
  // written as given.
  for (double far : {std::numeric_limits<double>::infinity(), 1e300, -1e18, 253402300800.0}) {
    // The clock may tick between calls, so the text may match the reading taken before or after
    // it.
    const std::string before = format_query_instant(now_seconds());
    const std::string text = format_query_instant(far);
    const std::string after = format_query_instant(now_seconds());
    EXPECT_TRUE(text == before || text == after) << far << " gave " << text;
  }
  EXPECT_EQ(format_query_instant(253402300799.0), "9999-12-31T23:59:59Z");
}

TEST(GraphTimeTest, EventDateTimesReadAsUtcWithMicroseconds) {
  EXPECT_EQ(parse_graph_instant("2025-03-01T09:00:00.0000000"), kMarch1At9);
  EXPECT_EQ(parse_graph_instant("2025-03-01T09:00:00"), kMarch1At9);
  // The seventh digit is dropped, not rounded: .1234567 reads as 123456 microseconds.
  EXPECT_EQ(parse_graph_instant("2025-03-01T09:00:00.1234567"), kMarch1At9 + 123456 / 1e6);
  EXPECT_EQ(parse_graph_instant("2025-03-01T09:00:00.5"), kMarch1At9 + 0.5);
  EXPECT_EQ(parse_graph_instant("1969-12-31T23:59:59"), -1.0);
  EXPECT_EQ(parse_graph_instant("2024-02-29T23:59:59"), 1709251199.0);
}

TEST(GraphTimeTest, OtherTextsAreNoInstant) {
  // Each text breaks one rule: a zone suffix, a missing part, a bare ".", a short field, an
  // impossible date or time, or a leading space.
  for (const char* text :
       {"2025-03-01T09:00:00Z", "2025-03-01T09:00:00+01:00", "2025-03-01", "2025-03-01 09:00:00",
        "2025-03-01T09:00", "2025-03-01T09:00:00.", "2025-3-01T09:00:00", "2025-02-29T09:00:00",
        "2025-13-01T09:00:00", "2025-03-01T24:00:00", "2025-03-01T09:60:00", "",
        " 2025-03-01T09:00:00"})
    EXPECT_EQ(parse_graph_instant(std::string(text)), std::nullopt) << text;
  EXPECT_EQ(parse_graph_instant(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vorma::app::calendar
