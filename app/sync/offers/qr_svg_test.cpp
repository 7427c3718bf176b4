/*
 * Checks the QR image from both ends: a round trip through external tools must give back the text,
 * and the SVG source must show the expected size and colours. The round trip renders the SVG to
 * PNG and decodes that, so it depends on both programs being installed. The remaining tests need
 * only the encoder and the pixel arithmetic.
 */
#include "app/sync/offers/qr_svg.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/sync/offers/testing/qr_reader.h"

namespace vorma::app::sync {
namespace {

// Takes the first width in the text, which is the svg element's own because it comes before the
// background's; -1 when there is none.
int svg_width(const std::string& svg) {
  std::smatch match;
  if (!std::regex_search(svg, match, std::regex("width=\"([0-9]+)\""))) return -1;
  return std::stoi(match[1]);
}

const std::string kInvitation =
    R"({"group_id":"0123456789abcdef0123456789abcdef","label":"7K3MQX9P",)"
    R"("secret":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",)"
    R"("device_id":"fedcba9876543210fedcba9876543210",)"
    R"("ed25519":"0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f",)"
    R"("x25519":"f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0",)"
    R"("server":"https://sync.vorma.app"})";

TEST(QrSvg, ACameraReadsBackTheTextItWasDrawnFrom) {
  const std::string texts[] = {
      kInvitation, "A", "0123456789012345678901234567890123456789 mixed WITH digits and lower case",
      std::string(1200, 'x'), // a large version, two pixels per module
  };
  for (const std::string& text : texts) {
    auto svg = render_qr_svg(text);
    ASSERT_TRUE(svg) << svg.error();
    // A failed render or decode comes back as a sentence in place of the text, so it shows up here
    // as a mismatch.
    EXPECT_EQ(testing::read_qr_svg(*svg), text) << text.substr(0, 40);
  }
}

TEST(QrSvg, TheSameTextAlwaysDrawsTheSameImage) {
  auto first = render_qr_svg(kInvitation);
  auto second = render_qr_svg(kInvitation);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_NE(*first, render_qr_svg(kInvitation + " ").value());
}

TEST(QrSvg, ModulesAreWholePixelsAndTheImageAtLeast240Wide) {
  // 232 modules are exactly 240 across and need 1 pixel; 177 are 185 across, where 1 would fall
  // short, so 2.
  const std::pair<int, int> cases[] = {{21, 9}, {25, 8}, {57, 4}, {177, 2}, {232, 1}, {500, 1}};
  for (const auto& [modules, pixels] : cases)
    EXPECT_EQ(qr_module_pixels(modules), pixels) << modules;
  // One character needs the smallest code: 21 modules and the quiet zone, 9 pixels each.
  auto svg = render_qr_svg("A");
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg_width(*svg), (21 + 8) * 9);
  EXPECT_NE(svg->find("fill=\"#fff\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#000\""), std::string::npos);
  EXPECT_EQ(svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
}

TEST(QrSvg, TextsNoCodeCanHoldAreRefused) {
  auto too_long = render_qr_svg(std::string(3000, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "the text is too long for a QR code");
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // just "ab".
  auto with_nul = render_qr_svg(std::string("ab\0cd", 5));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "the text holds a NUL character");
}

} // namespace
} // namespace vorma::app::sync
