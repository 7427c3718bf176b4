/*
 * Checks the window arithmetic against literal rectangles whose results can be worked out by hand.
 * Each test builds its own plain values and calls the geometry functions directly, so the tests
 * share no state and may run in any order. Nearly all comparisons are exact, through the defaulted
 * equality of the value types, so a result that is off by a fraction fails. The WindowGeometry
 * tests cover corner positions, pills, strips, displays and remembered places; the BubblePlacement
 * tests then cover the frame beside, above or below an ear together with the flags that describe
 * it.
 */
#include "app/agent_window/window/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace vorma::app::agent_window {
namespace {

// The scale defaults to 1; a test passes 0 for a monitor that reports no usable factor.
shell::Monitor monitor(std::string name, shell::Frame frame, shell::Frame work, double scale = 1) {
  return {std::move(name), frame, work, scale};
}

TEST(WindowGeometry, NewWindowsStartInTheWorkAreasBottomRightCorner) {
  struct Case {
    WorkArea area;
    double width, height;
    Position at;
  };
  // With room to spare, the size and the margin of 16 come off the far edges: 2560 - 496 - 16 =
  // 2048 and 1400 - 240 - 16 = 1144. On the 400 wide area the bubble would start at 400 - 496 - 16
  // = -112, so the area's own corner is used, which is (1920, 30) in the last case and not the
  // origin.
  const Case cases[] = {
      {{2560, 1400, 0, 0}, kBubbleWidth, kBubbleHeight, {2048, 1144}},
      {{2560, 1400, 0, 0}, kStripLength, kEarHeight, {2254, 1324}},
      // Smaller than the window: its top-left corner, never a negative offset.
      {{400, 200, 0, 0}, kBubbleWidth, kBubbleHeight, {0, 0}},
      {{400, 200, 0, 0}, kStripLength, kEarHeight, {94, 124}},
      {{400, 200, 1920, 30}, kBubbleWidth, kBubbleHeight, {1920, 30}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(corner_position(c.area, c.width, c.height), c.at) << c.width << "x" << c.height;
}

TEST(WindowGeometry, ThePrimaryWorkAreaIsTheFirstMonitorsInLogicalUnits) {
  EXPECT_EQ(primary_work_area_of({}), (WorkArea{1920, 1080, 0, 0}));
  const std::vector<shell::Monitor> hidpi{
      monitor("a", {0, 0, 3840, 2160}, {0, 60, 3840, 2100}, 2),
      monitor("b", {3840, 0, 1920, 1080}, {3840, 0, 1920, 1080}, 1)};
  // Work area and offset are both divided by the first monitor's factor: 3840 / 2 = 1920, 2100 / 2
  // = 1050 and 60 / 2 = 30. The second monitor has no influence.
  EXPECT_EQ(primary_work_area_of(hidpi), (WorkArea{1920, 1050, 0, 30}));
  // A factor of 0 has to count as 1, or the division would give no usable size.
  const std::vector<shell::Monitor> unscaled{
      monitor("a", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, 0)};
  EXPECT_EQ(primary_work_area_of(unscaled), (WorkArea{1600, 1000, 0, 0}));
}

TEST(WindowGeometry, APillFitsBetweenItsLimits) {
  struct Case {
    double wanted;
    PillFit fit;
  };
  // The pill is rounded up before the 24 around it is added: 100.2 gives 101 and 101 + 24 = 125.
  // Even 60.0001 becomes 61, so between the limits a page never gets less than it asked for.
  const Case cases[] = {
      {10, {60, 84}},    {30, {60, 84}},    {100.2, {101, 125}},
      {300, {266, 290}}, {500, {266, 290}}, {60.0001, {61, 85}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_pill(c.wanted), c.fit) << c.wanted;
}

TEST(WindowGeometry, TheStripKeepsItsAnchoredEndAroundTheVisiblePart) {
  const Rect window{1000, 500, 290, 60};
  // The right end of the window is at 1000 + 290 = 1290 and stays put, so a visible part 124 wide
  // starts at 1290 - 124 = 1166. On the left side the start stays at 1000.
  EXPECT_EQ(visible_part(window, EarSide::Right, 124), (Rect{1166, 500, 124, 60}));
  EXPECT_EQ(visible_part(window, EarSide::Left, 124), (Rect{1000, 500, 124, 60}));
  const Rect visible{1166, 500, 124, 60};
  // The inverse of visible_part: 1166 + 124 - 290 leads back to the window's x of 1000.
  EXPECT_EQ(strip_around(visible, EarSide::Right, 290), window);
  EXPECT_EQ(strip_around(visible, EarSide::Left, 290), (Rect{1166, 500, 290, 60}));
}

TEST(WindowGeometry, TheSideFollowsTheCentreAndTheMiddleCountsAsRight) {
  const Rect area{0, 0, 1920, 1080};
  EXPECT_EQ(side_at({900, 0, 120, 60}, area), EarSide::Right); // centre exactly 960
  // One unit further left puts the centre at 899 + 60 = 959, just short of the middle.
  EXPECT_EQ(side_at({899, 0, 120, 60}, area), EarSide::Left);
  EXPECT_EQ(side_at({1800, 0, 120, 60}, area), EarSide::Right);
}

TEST(WindowGeometry, ClampingBringsARectangleBackInside) {
  const Rect area{0, 0, 1920, 1040};
  // The far edges limit the corner: 1920 - 124 = 1796 and 1040 - 60 = 980. The size is not
  // changed.
  EXPECT_EQ(clamp_into({1850, 1020, 124, 60}, area), (Rect{1796, 980, 124, 60}));
  EXPECT_EQ(clamp_into({-40, -10, 124, 60}, area), (Rect{0, 0, 124, 60}));
  // Larger than the area: at its top-left corner.
  EXPECT_EQ(clamp_into({50, 50, 500, 300}, {10, 20, 400, 200}), (Rect{10, 20, 500, 300}));
}

TEST(WindowGeometry, HalfAUnitIsTheSmallestChange) {
  const Rect a{10, 10, 290, 60};
  // The largest difference here is 0.49. A difference of exactly 0.5, in position or in size,
  // already counts as a change.
  EXPECT_TRUE(nearly_equal(a, {10.49, 9.51, 290.3, 60}));
  EXPECT_FALSE(nearly_equal(a, {10.5, 10, 290, 60}));
  EXPECT_FALSE(nearly_equal(a, {10, 10, 290, 59.5}));
}

TEST(WindowGeometry, DisplaysAreKeyedAndScaledToTheEarWindow) {
  const std::vector<shell::Monitor> monitors{
      monitor("DP-1", {0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 2),
      monitor("", {-1920, 100, 1920, 1080}, {-1920, 100, 1920, 1080}, 0)};
  EXPECT_EQ(display_key(monitors[0]), "DP-1 0,0 3840x2160");
  // An empty name still leaves its separating space, and negative offsets keep their sign. The key
  // identifies remembered places, so a change of this format would stop saved places from matching
  // their display.
  EXPECT_EQ(display_key(monitors[1]), " -1920,100 1920x1080");
  const auto areas = display_areas(monitors, 2);
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].work_area, (Rect{0, 0, 1920, 1050}));
  EXPECT_EQ(areas[0].relative_scale, 1);
  // The work area is divided by the ear window's scale of 2, not by the monitor's own factor:
  // -1920 / 2 = -960 and 100 / 2 = 50.
  EXPECT_EQ(areas[1].work_area, (Rect{-960, 50, 960, 540}));
  EXPECT_EQ(areas[1].window_scale, 2);
  EXPECT_EQ(areas[1].relative_scale, 1); // no factor of its own: the window's
  // The monitor's factor of 2 over a window scale of 1.
  EXPECT_EQ(display_areas(monitors, 1)[0].relative_scale, 2);
  EXPECT_TRUE(display_areas(monitors, 0).empty());
}

TEST(WindowGeometry, APlaceBelongsToTheDisplayItOverlapsMost) {
  const std::vector<DisplayArea> displays{{"left", {0, 0, 1000, 1000}, 1, 1},
                                          {"right", {1000, 0, 1000, 1000}, 1, 1}};
  EXPECT_EQ(display_under({900, 10, 200, 60}, displays), 1u); // an equal share: the later one
  // From 850 to 1050 the rectangle has 150 units on the left display and 50 on the right one.
  EXPECT_EQ(display_under({850, 10, 200, 60}, displays), 0u);
  EXPECT_EQ(display_under({3000, 10, 200, 60}, displays), std::nullopt);
}

TEST(WindowGeometry, APlaceIsTheAnchoredEndInPhysicalPixels) {
  const Rect visible{1796, 1004, 124, 60};
  // Right-anchored, the remembered end is the right edge, 1796 + 124 = 1920. Left-anchored it is
  // the left edge in physical pixels, 1796 * 1.5 = 2694. The y is scaled the same way, 1004 * 1.5
  // = 1506.
  EXPECT_EQ(place_of("d", EarSide::Right, visible, 1), (Place{"d", EarSide::Right, 1920, 1004}));
  EXPECT_EQ(place_of("d", EarSide::Left, visible, 1.5), (Place{"d", EarSide::Left, 2694, 1506}));
}

TEST(WindowGeometry, SixteenPlacesAtMostOnePerDisplayNewestLast) {
  std::vector<Place> places;
  std::uint32_t version = 0;
  // Seventeen different displays are one more than the limit, so the last round pushes out
  // display-0, the oldest.
  for (int i = 0; i < 17; ++i) {
    auto next = with_place(places, version, {"display-" + std::to_string(i), EarSide::Right, 1, 1});
    ASSERT_TRUE(next);
    places = *next;
    version = 1;
  }
  ASSERT_EQ(places.size(), kMaxPlaces);
  EXPECT_EQ(places.front().display, "display-1");
  EXPECT_EQ(places.back().display, "display-16");

  // After the loop display-5 is at index 4. Its old entry goes and the new one is appended, so the
  // count stays at 16 and display-6 moves up into index 4.
  auto again = with_place(places, version, {"display-5", EarSide::Left, 7, 8});
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), kMaxPlaces);
  EXPECT_EQ(again->back(), (Place{"display-5", EarSide::Left, 7, 8}));
  EXPECT_EQ((*again)[4].display, "display-6");

  // The same place once more changes nothing; before version 1 it is news.
  EXPECT_FALSE(with_place(*again, 1, again->back()));
  EXPECT_TRUE(with_place(*again, 0, again->back()));
}

TEST(WindowGeometry, ARestoredPlaceIsScaledToItsDisplayAndKeptOnIt) {
  // Saved pixels are divided by the window scale of 2, while the size is multiplied by the
  // relative scale of 1.5: 100 x 60 becomes 150 x 90. The end at 3000 / 2 = 1500 is the right
  // edge, giving x = 1500 - 150 = 1350, or the left edge, giving x = 1500. In the last case the
  // limits are 1920 - 150 = 1770 and 1040 - 90 = 950.
  const DisplayArea display{"d", {0, 0, 1920, 1040}, 2, 1.5};
  // Right-anchored: the end is the right edge.
  EXPECT_EQ(restored_visible_part({"d", EarSide::Right, 3000, 1000}, display, 100, 60),
            (Rect{1350, 500, 150, 90}));
  EXPECT_EQ(restored_visible_part({"d", EarSide::Left, 3000, 1000}, display, 100, 60),
            (Rect{1500, 500, 150, 90}));
  // Off the display (it shrank since): back inside.
  EXPECT_EQ(restored_visible_part({"d", EarSide::Right, 9000, 9000}, display, 100, 60),
            (Rect{1770, 950, 150, 90}));
}

TEST(WindowGeometry, PhysicalPixelsRoundHalvesAwayFromZeroAndStayInRange) {
  EXPECT_EQ(physical_position(2.5), 3);
  EXPECT_EQ(physical_position(-2.5), -3);
  // Converting a double that is not a number or is out of range to int is undefined in C++, so
  // these cases must be settled before the cast.
  EXPECT_EQ(physical_position(std::nan("")), 0);
  EXPECT_EQ(physical_position(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(physical_position(-1e12), std::numeric_limits<int>::min());
  // A length cannot be negative, unlike a position, so its lower limit is 0.
  EXPECT_EQ(physical_length(-4), 0);
  EXPECT_EQ(physical_length(289.5), 290);
}

TEST(BubblePlacement, AboveARightAnchoredEarInTheBottomRightCorner) {
  const Rect area{0, 0, 1920, 1080};
  // This is the corner position of a strip: 1920 - 290 - 16 = 1614 and 1080 - 60 - 16 = 1004.
  const Rect ear{1614, 1004, 290, 60};
  const auto at = place_beside_ear(ear, area, 1, EarSide::Right, 0);
  // No height was reported, so the default of 240 applies and the bubble ends at the ear's top:
  // 1004 - 240 = 764. Its right edge is 4 inside the strip's, at 1900, so x = 1900 - 496 = 1404.
  EXPECT_EQ(at.frame, (Rect{1404, 764, 496, 240}));
  EXPECT_EQ(at.frame.x + at.frame.width, ear.x + ear.width - 4);
  EXPECT_TRUE(at.opens_up);
  EXPECT_EQ(at.beside, std::nullopt);
  EXPECT_FALSE(at.overlaps_ear);
  // Without a side of its own the ear's centre decides it: the same.
  EXPECT_EQ(place_beside_ear(ear, area, 1, std::nullopt, 0), at);
}

TEST(BubblePlacement, TheWantedHeightIsLimitedByTheScreen) {
  struct Case {
    double area_height;
    double height;
  };
  // The page asks for 900 in both cases. The tall screen grants 520, the one of 700 only 420.
  const Case cases[] = {{1080, 520}, {700, 420}};
  for (const Case& c : cases) {
    const Rect area{0, 0, 1920, c.area_height};
    const Rect ear{1614, c.area_height - 76, 290, 60};
    const auto at = place_beside_ear(ear, area, 1, EarSide::Right, 900);
    EXPECT_EQ(at.frame.height, c.height) << c.area_height;
    EXPECT_EQ(at.frame.y, ear.y - c.height);
  }
}

TEST(BubblePlacement, BelowAnEarAtTheTopOfTheScreen) {
  const Rect area{0, 0, 1920, 1080};
  const auto at = place_beside_ear({16, 16, 290, 60}, area, 1, EarSide::Left, 300);
  // Only 16 is free above the ear, so the bubble starts at its lower edge, 16 + 60 = 76. The inset
  // of 4 now counts from the left end, 16 + 4 = 20.
  EXPECT_EQ(at.frame, (Rect{20, 76, 496, 300}));
  EXPECT_FALSE(at.opens_up);
  EXPECT_EQ(at.beside, std::nullopt);
}

TEST(BubblePlacement, BesideAnEarInTheMiddleOfAShortScreen) {
  const Rect area{0, 0, 1920, 800};
  // Right-anchored at the right edge: on its left.
  const auto right = place_beside_ear({1614, 370, 290, 60}, area, 1, EarSide::Right, 0);
  // The bubble ends where the ear starts, 1614 - 496 = 1118, and its top is 4 below the ear's.
  EXPECT_EQ(right.frame, (Rect{1118, 374, 496, 240}));
  EXPECT_EQ(right.beside, EarSide::Left);
  EXPECT_FALSE(right.opens_up); // as much room below as above
  // Left-anchored at the left edge: on its right.
  const auto left = place_beside_ear({16, 370, 290, 60}, area, 1, EarSide::Left, 0);
  EXPECT_EQ(left.frame.x, 306);
  EXPECT_EQ(left.beside, EarSide::Right);
  // Both sides fit: the first (away from the anchor) unless the other sits
  // strictly nearer the middle.
  const auto first = place_beside_ear({700, 370, 290, 60}, area, 1, EarSide::Left, 0);
  // On the right the bubble's centre is 990 + 248 = 1238, 278 from the middle at 960. On the left
  // it would be 452, which is 508 away, so the first choice stands.
  EXPECT_EQ(first.beside, EarSide::Right);
  EXPECT_EQ(first.frame.x, 990);
  const auto nearer = place_beside_ear({1100, 370, 290, 60}, area, 1, EarSide::Left, 0);
  // Here the right side would put the centre at 1638, 678 from the middle, and the left side puts
  // it at 852, only 108 away.
  EXPECT_EQ(nearer.beside, EarSide::Left);
  EXPECT_EQ(nearer.frame.x, 604);
}

TEST(BubblePlacement, NeitherSideFitsSoItGoesAboveOrBelowAndOverlaps) {
  const Rect area{0, 0, 800, 800};
  // The ear leaves 255 free on either side, too little for a bubble of 496. Above and below are
  // equal at 370, and a tie goes below.
  const Rect ear{255, 370, 290, 60};
  const auto at = place_beside_ear(ear, area, 1, EarSide::Left, 0);
  EXPECT_EQ(at.beside, std::nullopt);
  EXPECT_EQ(at.frame, (Rect{259, 430, 496, 240}));
  EXPECT_FALSE(at.overlaps_ear);
  // A screen too short for both: the bubble covers part of the ear.
  const auto cramped = place_beside_ear({255, 120, 290, 60}, {0, 0, 800, 300}, 1, EarSide::Left, 0);
  // Below the ear a height of 180 would reach from 180 to 360, past the screen's end at 300. The
  // frame moves up to 300 - 180 = 120, which is the ear's own top.
  EXPECT_EQ(cramped.frame, (Rect{259, 120, 496, 180}));
  EXPECT_TRUE(cramped.overlaps_ear);
}

TEST(BubblePlacement, ScalesWithTheEarWindow) {
  const Rect area{0, 0, 3840, 2160};
  const auto at = place_beside_ear({3228, 2008, 580, 120}, area, 2, EarSide::Right, 0);
  // The bubble's size and the inset double with the scale: the right edge is 3228 + 580 - 8 =
  // 3800, x = 3800 - 992 = 2808 and y = 2008 - 480 = 1528.
  EXPECT_EQ(at.frame, (Rect{2808, 1528, 992, 480}));
}

} // namespace
} // namespace vorma::app::agent_window
