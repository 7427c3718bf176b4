/*
 * Gives hand-written bytes to to_rgba() and compares single pixels, so no X server is needed. The
 * parameterised suite varies byte order, mask order and pixel size over one row of two pixels. The
 * plain tests add what a single row cannot show, namely padding between rows, and the layouts that
 * must be refused.
 */
#include "platform/screen/x11_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

namespace vorma::screen {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Reads without a bounds check, so the caller has to know the image's size. In an image 2 pixels
// wide, (1, 0) starts at byte 4.
Rgba pixel_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

struct LayoutCase {
  const char* name;
  // Filled by position below: bits per pixel, bytes per line, msb_first, then the red, green and
  // blue masks.
  PixelLayout layout;
  std::vector<std::uint8_t> bytes; // two pixels in one row, padding included
  Rgba first;
  Rgba second;
  // gtest finds this by argument-dependent lookup and prints the case's name instead of dumping
  // its raw bytes.
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class PixelLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PixelLayoutTest, ReadsChannelsInRgbaOrderAndMakesThemOpaque) {
  const auto& c = GetParam();
  auto image = to_rgba(c.bytes, 2, 1, c.layout);
  ASSERT_TRUE(image) << image.error().message;
  // Fatal because pixel_at() would read past a shorter buffer; two pixels of 4 bytes make 8.
  ASSERT_EQ(image->pixels.size(), 8u);
  EXPECT_EQ(pixel_at(*image, 0, 0), c.first);
  EXPECT_EQ(pixel_at(*image, 1, 0), c.second);
}

// In Packed24 the second pixel starts at byte 3 and the two 0xee bytes are padding. In Rgb565 the
// bytes 1f f8 form 0xf81f, with red and blue at 31 of 31, and 00 04 form 0x0400, with green at 32
// of 63. The lambda at the end supplies the test names, which gtest requires to be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Layouts, PixelLayoutTest,
                         ::testing::Values(
                             // The usual 24-bit depth: BGRX bytes; the unused byte (0 on depth-32
                             // visuals) never leaks into alpha.
                             LayoutCase{"Bgrx32",
                                        {32, 8, false, 0xff0000, 0xff00, 0xff},
                                        {30, 20, 10, 0, 3, 2, 1, 0xff},
                                        {10, 20, 30, 255},
                                        {1, 2, 3, 255}},
                             LayoutCase{"Xrgb32BigEndian",
                                        {32, 8, true, 0xff0000, 0xff00, 0xff},
                                        {0, 10, 20, 30, 0xff, 1, 2, 3},
                                        {10, 20, 30, 255},
                                        {1, 2, 3, 255}},
                             LayoutCase{"Rgbx32",
                                        {32, 8, false, 0xff, 0xff00, 0xff0000},
                                        {10, 20, 30, 0, 1, 2, 3, 0},
                                        {10, 20, 30, 255},
                                        {1, 2, 3, 255}},
                             LayoutCase{"Packed24",
                                        {24, 8, false, 0xff0000, 0xff00, 0xff},
                                        {30, 20, 10, 3, 2, 1, 0xee, 0xee},
                                        {10, 20, 30, 255},
                                        {1, 2, 3, 255}},
                             // 5-6-5: full channels widen to 255, the middle of green to 130.
                             LayoutCase{"Rgb565",
                                        {16, 4, false, 0xf800, 0x07e0, 0x001f},
                                        {0x1f, 0xf8, 0x00, 0x04},
                                        {255, 0, 255, 255},
                                        {0, 130, 0, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PixelLayout, HonoursRowPaddingAndReadsRowsTopDown) {
  // Two rows of one pixel each, rows padded to 8 bytes.
  const std::vector<std::uint8_t> bytes{3, 2, 1, 0, 9, 9, 9, 9, 6, 5, 4, 0};
  // The second row starts at byte 8, so a reader that ignored the padding would return the 9s. The
  // buffer ends after that row's pixel, which shows that the last row needs no padding.
  auto image = to_rgba(bytes, 1, 2, {32, 8, false, 0xff0000, 0xff00, 0xff});
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(pixel_at(*image, 0, 0), (Rgba{1, 2, 3, 255}));
  EXPECT_EQ(pixel_at(*image, 0, 1), (Rgba{4, 5, 6, 255}));
}

TEST(PixelLayout, RefusesWhatItCannotRead) {
  // Exactly one 32-bit pixel, so a 1 x 1 image with a good layout would be accepted.
  const std::vector<std::uint8_t> four(4, 0);
  // In the last case 4 * 2^62 wraps to 0, and adding the final row's 4 bytes would match the
  // buffer exactly. The division check refuses it first, since 4 rows exceed 4 / 2^62 = 0.
  const struct {
    const char* why;
    PixelLayout layout;
    std::uint32_t width;
    std::uint32_t height;
  } cases[] = {
      {"no masks (a palette visual)", {32, 4, false, 0, 0, 0}, 1, 1},
      {"a mask with a gap", {32, 4, false, 0xf0f000, 0xff00, 0xff}, 1, 1},
      {"an odd pixel size", {12, 4, false, 0xf00, 0x0f0, 0x00f}, 1, 1},
      {"rows shorter than their pixels", {32, 4, false, 0xff0000, 0xff00, 0xff}, 2, 1},
      {"fewer bytes than the rows need", {32, 4, false, 0xff0000, 0xff00, 0xff}, 1, 2},
      {"rows whose total length wraps to zero",
       {32, std::size_t{1} << 62, false, 0xff0000, 0xff00, 0xff},
       1,
       5},
  };
  for (const auto& c : cases) {
    // Only the refusal is checked, not its message; why names the failing case.
    EXPECT_FALSE(to_rgba(four, c.width, c.height, c.layout)) << c.why;
  }
}

} // namespace
} // namespace vorma::screen
