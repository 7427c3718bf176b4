#include "app/sync/offers/qr_svg.h"

#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::sync {
namespace {

// What a phone's camera would read: the SVG drawn to PNG by rsvg-convert,
// then decoded by zbarimg. Both come with the test tools of scripts/setup.
std::string read_back(const std::string& svg) {
  vorma::testing::TempFolder dir("vorma-qr");
  const auto svg_path = dir.path() / "code.svg";
  const auto png_path = dir.path() / "code.png";
  vorma::testing::write_file(svg_path, svg);
  const std::string render =
      "rsvg-convert -o '" + png_path.string() + "' '" + svg_path.string() + "' 2>&1";
  if (std::system(render.c_str()) != 0) return "rsvg-convert failed";
  const std::string decode = "zbarimg --raw -q '" + png_path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(decode.c_str(), "r");
  if (!pipe) return "zbarimg did not start";
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.append(buffer, n);
  ::pclose(pipe);
  // zbarimg ends each symbol's text with a newline.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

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
    EXPECT_EQ(read_back(*svg), text) << text.substr(0, 40);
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
  auto with_nul = render_qr_svg(std::string("ab\0cd", 5));
  ASSERT_FALSE(with_nul);
  EXPECT_EQ(with_nul.error(), "the text holds a NUL character");
}

} // namespace
} // namespace vorma::app::sync
