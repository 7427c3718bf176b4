// Conversion of a raw X image (a ZPixmap of a TrueColor visual) into RGBA.
// Kept free of X headers so the layouts can be tested without a server.
//
//   PixelLayout layout{.bits_per_pixel = 32, .bytes_per_line = 4 * w, ...masks};
//   auto image = to_rgba(bytes, w, h, layout);   // alpha is always 255
#pragma once

#include <cstdint>
#include <span>

#include "platform/screen/screen.h"

namespace vorma::screen {

struct PixelLayout {
  int bits_per_pixel = 32; // 8, 16, 24 or 32
  std::size_t bytes_per_line = 0;
  bool msb_first = false;     // the image's byte order
  std::uint32_t red_mask = 0; // the visual's channel masks
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

// The pixels as 8-bit RGBA, opaque. Fails for a layout it cannot read (no
// channel masks, an unknown pixel size, too few bytes for the size).
Result<RgbaImage> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                          std::uint32_t height, const PixelLayout& layout);

} // namespace vorma::screen
