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

TEST(ReadChapterClock, ReadsEveryWrittenForm) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> seconds;
  } cases[] = {
      {"00:02:30", 150},       {"2:30", 150},           {"0:00", 0},
      {"75:00", 4500},         {"1:00:00", 3600},       {" +1:02:03 ", 3723},
      {"100:00:00", 360000},   {"1:60", std::nullopt},  {"1:00:60", std::nullopt},
      {"", std::nullopt},      {"bad", std::nullopt},   {"1:2:3:4", std::nullopt},
      {"1::00", std::nullopt}, {"-1:00", std::nullopt}, {"4294967295:00", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_chapter_clock(c.text), c.seconds) << c.text;
}

} // namespace
} // namespace vorma::app::meetings
