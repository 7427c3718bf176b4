#include "app/export/local_time.h"

#include <gtest/gtest.h>

#include "app/export/testing/pinned_zone.h"

namespace vorma::app::exports {
namespace {

using testing::kMay3At1030Berlin;
using testing::PinnedZone;

TEST(LocalStart, SplitsTheLocalWallClock) {
  PinnedZone zone("Europe/Berlin");
  const auto at = local_start(kMay3At1030Berlin);
  EXPECT_EQ(at.year, 2026);
  EXPECT_EQ(at.month, 5u);
  EXPECT_EQ(at.day, 3u);
  EXPECT_EQ(at.hour, 10u);
  EXPECT_EQ(at.minute, 30u);
  EXPECT_EQ(at.weekday, 0u); // a Sunday
  EXPECT_EQ(at.offset_seconds, 7200);
}

TEST(LocalStart, ReadsTheZoneWithALeadingColon) {
  PinnedZone zone(":Europe/Berlin");
  EXPECT_EQ(local_start(kMay3At1030Berlin).offset_seconds, 7200);
}

TEST(UniqueLocalTime, RefusesSkippedAndRepeatedTimes) {
  PinnedZone zone("Europe/Berlin");
  EXPECT_EQ(unique_local_time(2026, 5, 3, 10, 30, 0), kMay3At1030Berlin);
  // Clocks go forward at 02:00 on 29 March 2026 and back at 03:00 on 25 October.
  EXPECT_EQ(unique_local_time(2026, 3, 29, 2, 30, 0), std::nullopt);
  EXPECT_EQ(unique_local_time(2026, 10, 25, 2, 30, 0), std::nullopt);
  EXPECT_EQ(unique_local_time(2026, 2, 30, 0, 0, 0), std::nullopt);
}

} // namespace
} // namespace vorma::app::exports
