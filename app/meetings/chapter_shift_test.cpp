#include "app/meetings/chapter_shift.h"

#include <limits>

#include <gtest/gtest.h>

namespace vorma::app::meetings {
namespace {

TEST(FormatChapterTime, FloorsToWholeSecondsAndNeverGoesNegative) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},       {99.6, "00:01:39"},
      {1800, "00:30:00"},    {3725.9, "01:02:05"},
      {-0.5, "00:00:00"},    {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
      {360000, "100:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_chapter_time(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace vorma::app::meetings
