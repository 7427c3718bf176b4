// Test images with known text: black glyphs of a sans-serif font drawn by
// cairo, for checking text recognition without a screen.
//
//   auto image = render_text_image({"Quarterly results"}, {.font_px = 40});
//   auto image = render_text_image({"line one", "line two"}, {.transparent = true});
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/screen.h"

namespace vorma::screen::testing {

struct TextStyle {
  double font_px = 40;
  std::array<std::uint8_t, 3> ink{0, 0, 0};
  std::array<std::uint8_t, 3> paper{255, 255, 255};
  bool transparent = false; // paper with alpha 0 (ink stays opaque)
};

// An image just large enough for the lines with a margin around them.
RgbaImage render_text_image(const std::vector<std::string>& lines, const TextStyle& style = {});

} // namespace vorma::screen::testing
