/*
 * Checks the placement arithmetic against hand-computed coordinates, with monitor lists built in
 * place and no shell running. The stacking cases go through card_screen and then card_position, so
 * one table covers the choice of monitor, the scale and the corner together; the hit rectangle and
 * the scale lookup are tested directly.
 */
#include "app/notifications/card_placement.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorma::app::notifications {
namespace {

using settings::NotificationPosition;
using enum settings::NotificationPosition;

// The monitors share one name because placement goes by frame, work area and scale alone.
shell::Monitor monitor(shell::Frame frame, shell::Frame work, double scale) {
  return shell::Monitor{"m", frame, work, scale};
}

// The position of a point in stack is the place passed to card_position, so the points must be
// listed oldest card first.
struct PlacementCase {
  const char* name;
  std::vector<shell::Monitor> monitors;
  NotificationPosition side;
  std::vector<LogicalPoint> stack; // places 0, 1, 2
};

// In the first case x is 1920 - 464 = 1456 and y is 1040 - 120 - 12 = 908, then 120 less for each
// further place. The 1.5 case divides 2880 by 1560 down to the same 1920 by 1040, so its logical
// points must match.
TEST(CardPlacement, StacksFromTheCornerOfThePrimaryWorkArea) {
  const shell::Monitor taskbar_bottom = monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1);
  const std::vector<PlacementCase> cases = {
      {"bottom right above a 40 px panel",
       {taskbar_bottom},
       BottomRight,
       {{1456, 908}, {1456, 788}, {1456, 668}}},
      {"bottom left", {taskbar_bottom}, BottomLeft, {{0, 908}, {0, 788}, {0, 668}}},
      {"top left under no panel: 26 below the monitor top wins",
       {taskbar_bottom},
       TopLeft,
       {{0, 26}, {0, 146}, {0, 266}}},
      {"top right under a 40 px top panel: 2 below it wins",
       {monitor({0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1)},
       TopRight,
       {{1456, 42}, {1456, 162}, {1456, 282}}},
      {"scale 1.5 keeps the logical places",
       {monitor({0, 0, 2880, 1620}, {0, 0, 2880, 1560}, 1.5)},
       BottomRight,
       {{1456, 908}, {1456, 788}, {1456, 668}}},
      {"the monitor at the origin is primary, wherever it is listed",
       {monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1), taskbar_bottom},
       BottomRight,
       {{1456, 908}, {1456, 788}, {1456, 668}}},
      {"no monitor: 1920 x 1080 at the origin",
       {},
       BottomRight,
       {{1456, 948}, {1456, 828}, {1456, 708}}},
      {"an empty work area is the bounds; scale 0 counts as 1",
       {monitor({0, 0, 1920, 1080}, {0, 0, 0, 0}, 0)},
       TopRight,
       {{1456, 26}, {1456, 146}, {1456, 266}}},
  };
  for (const auto& c : cases) {
    const CardScreen screen = card_screen(c.monitors);
    for (std::size_t n = 0; n < c.stack.size(); ++n)
      EXPECT_EQ(card_position(screen, c.side, n), c.stack[n]) << c.name << ", place " << n;
  }
}

TEST(CardPlacement, SideNames) {
  EXPECT_EQ(side_name(TopLeft), "left");
  EXPECT_EQ(side_name(BottomLeft), "left");
  EXPECT_EQ(side_name(BottomRight), "right");
  EXPECT_EQ(side_name(TopRight), "right");
}

TEST(CardHitRect, LeavesTheShadowMarginsOutScaled) {
  const shell::Frame window{1000, 500, 464, 120};
  EXPECT_EQ(card_hit_rect(window, 1, BottomRight), (HitRect{1010, 510, 1430, 620}));
  EXPECT_EQ(card_hit_rect(window, 1, TopLeft), (HitRect{1034, 510, 1454, 620}));
  // At scale 1.5 the margins of 10 and 34 become 15 and 51: left is 1500 + 15 = 1515, right is
  // 1500 + 696 - 51 = 2145. The bottom margin is 0, so the bottom stays at 750 + 180 = 930.
  const shell::Frame scaled{1500, 750, 696, 180};
  EXPECT_EQ(card_hit_rect(scaled, 1.5, TopRight), (HitRect{1515, 765, 2145, 930}));

  const HitRect card = card_hit_rect(window, 1, BottomRight);
  EXPECT_TRUE(card.contains(1010, 510));  // left and top edges belong to the card
  EXPECT_FALSE(card.contains(1430, 600)); // the right edge does not
  EXPECT_FALSE(card.contains(1100, 620)); // nor the bottom one
  EXPECT_FALSE(card.contains(1005, 600)); // the margin is not the card
}

// Work areas are left empty because scale_at looks only at the monitor frames. A window at x 2000
// falls in the second monitor, which spans 1920 up to but not including 4800.
TEST(CardPlacement, ScaleOfTheMonitorHoldingTheWindow) {
  const std::vector<shell::Monitor> monitors = {monitor({0, 0, 1920, 1080}, {}, 1),
                                                monitor({1920, 0, 2880, 1620}, {}, 1.5)};
  EXPECT_EQ(scale_at(monitors, {2000, 10, 10, 10}), 1.5);
  EXPECT_EQ(scale_at(monitors, {10, 10, 10, 10}), 1);
  EXPECT_EQ(scale_at(monitors, {-500, -500, 10, 10}), 1); // off every monitor: the first's
  EXPECT_EQ(scale_at({}, {0, 0, 1, 1}), 1);
}

} // namespace
} // namespace vorma::app::notifications
