#include "platform/input/internal/icon_select.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorma::input::internal {
namespace {

// Appends one entry of `w` × `h` pixels, all of `argb`.
void add_entry(std::vector<unsigned long>& data, unsigned long w, unsigned long h,
               unsigned long argb) {
  data.push_back(w);
  data.push_back(h);
  data.insert(data.end(), w * h, argb);
}

TEST(NearestIcon, TakesTheEntryNearestTheSizeAndConvertsArgbToRgba) {
  std::vector<unsigned long> data;
  add_entry(data, 16, 16, 0xff000001);
  add_entry(data, 48, 48, 0xff000002);
  add_entry(data, 30, 30, 0x80112233);
  auto icon = nearest_icon(data, 32);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 30);
  EXPECT_EQ(icon->height, 30);
  ASSERT_EQ(icon->rgba.size(), 30u * 30u * 4u);
  EXPECT_EQ(icon->rgba[0], 0x11);
  EXPECT_EQ(icon->rgba[1], 0x22);
  EXPECT_EQ(icon->rgba[2], 0x33);
  EXPECT_EQ(icon->rgba[3], 0x80);
}

TEST(NearestIcon, PrefersTheLargerOfTwoEquallyNearEntries) {
  std::vector<unsigned long> data;
  add_entry(data, 24, 24, 1);
  add_entry(data, 40, 40, 2);
  EXPECT_EQ(nearest_icon(data, 32)->width, 40);
}

TEST(NearestIcon, SkipsEntriesOtherProgramsGotWrong) {
  struct Case {
    const char* what;
    std::vector<unsigned long> data;
    std::optional<int> width; // of the chosen entry
  };
  std::vector<unsigned long> oversized_then_good;
  add_entry(oversized_then_good, 1025, 1, 1);
  add_entry(oversized_then_good, 64, 64, 1);
  std::vector<unsigned long> good_then_short = oversized_then_good;
  good_then_short.insert(good_then_short.end(), {32, 32, 1, 2, 3});
  std::vector<unsigned long> huge_declared{0xffffffffUL, 0xffffffffUL, 1, 2};
  std::vector<unsigned long> empty_entry{0, 5};
  add_entry(empty_entry, 8, 8, 1);
  const Case cases[] = {
      {"no data", {}, std::nullopt},
      {"a lone width", {32}, std::nullopt},
      {"an entry above 1024 is skipped", oversized_then_good, 64},
      {"a short last entry is skipped", good_then_short, 64},
      {"a size whose product overflows", huge_declared, std::nullopt},
      {"a zero-width entry is skipped", empty_entry, 8},
  };
  for (const Case& c : cases) {
    auto icon = nearest_icon(c.data, 32);
    ASSERT_EQ(icon.has_value(), c.width.has_value()) << c.what;
    if (icon) {
      EXPECT_EQ(icon->width, *c.width) << c.what;
    }
  }
}

} // namespace
} // namespace vorma::input::internal
