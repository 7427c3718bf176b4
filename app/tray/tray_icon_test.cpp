#include "app/tray/tray_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace vorma::app::tray {
namespace {

TrayIconInputs assistant_on() {
  TrayIconInputs in;
  in.state_built = true;
  in.assistant_available = true;
  in.agent_window_enabled = true;
  return in;
}

TEST(TrayIconChoice, FollowsTheRecordingAndTheAssistantsState) {
  struct Case {
    const char* what;
    TrayIconInputs in;
    int variant;
  };
  auto with = [](auto change) {
    TrayIconInputs in = assistant_on();
    change(in);
    return in;
  };
  const Case cases[] = {
      {"nothing built, idle", {}, 0},
      {"nothing built, recording", {.recording = true}, 1},
      {"assistant unavailable", with([](auto& in) {
         in.assistant_available = false;
         in.recording = true;
         in.presence = 1;
       }),
       1},
      {"state not built", with([](auto& in) { in.state_built = false; }), 0},
      {"assistant window off", with([](auto& in) { in.agent_window_enabled = false; }), 0},
      {"plain assistant, idle", with([](auto&) {}), 2},
      {"plain assistant, recording", with([](auto& in) { in.recording = true; }), 3},
      {"presence 1, detail 0, idle", with([](auto& in) { in.presence = 1; }), 5},
      {"presence 2, detail 0, recording", with([](auto& in) {
         in.presence = 2;
         in.recording = true;
       }),
       6},
      {"presence 1, detail 2, idle", with([](auto& in) {
         in.presence = 1;
         in.presence_detail = 2;
       }),
       7},
      {"presence 2, detail 2, recording", with([](auto& in) {
         in.presence = 2;
         in.presence_detail = 2;
         in.recording = true;
       }),
       6},
      {"presence masked by flag a", with([](auto& in) {
         in.presence = 1;
         in.flag_a = true;
       }),
       2},
      {"presence 3 counts as none", with([](auto& in) { in.presence = 3; }), 2},
      {"no u, b, idle", with([](auto& in) {
         in.flag_u = false;
         in.flag_b = true;
       }),
       2},
      {"no u, recording", with([](auto& in) {
         in.flag_u = false;
         in.recording = true;
       }),
       4},
      {"no u, no b, idle", with([](auto& in) { in.flag_u = false; }), 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_tray_icon_variant(c.in), c.variant) << c.what;
}

std::uint32_t big_endian(std::span<const unsigned char> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
         std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

TEST(TrayIconImages, EveryVariantIsATransparentPngOfItsSizeAndNoOtherExists) {
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (int variant = 0; variant < kTrayIconVariants; ++variant) {
    const auto png = tray_icon_png(variant);
    ASSERT_GT(png.size(), 33u) << variant;
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin())) << variant;
    // IHDR: width, height, bit depth 8, colour type 6 (RGBA).
    const std::uint32_t side = variant < 2 ? 34 : 44;
    EXPECT_EQ(big_endian(png, 16), side) << variant;
    EXPECT_EQ(big_endian(png, 20), side) << variant;
    EXPECT_EQ(png[24], 8) << variant;
    EXPECT_EQ(png[25], 6) << variant;
  }
  EXPECT_TRUE(tray_icon_png(-1).empty());
  EXPECT_TRUE(tray_icon_png(kTrayIconVariants).empty());
  EXPECT_NE(std::vector(tray_icon_png(0).begin(), tray_icon_png(0).end()),
            std::vector(tray_icon_png(1).begin(), tray_icon_png(1).end()));
}

} // namespace
} // namespace vorma::app::tray
