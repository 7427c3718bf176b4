// Screenshot images in and out of files: 8-bit RGBA PNG encoding, and
// decoding of a pasted image (PNG, JPEG, GIF, WebP or BMP, told apart by
// content) into RGBA, refused before decoding when it is too large.
//
//   auto png = encode_rgba_png(image);
//   auto image = decode_pasted_image(bytes);   // Result<screen::RgbaImage>
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/screen/screen.h"
#include "vorma-core/error.h"

namespace vorma::app::screenshot {

// A pasted image larger than this many encoded bytes is refused unread.
inline constexpr std::size_t kMaxPastedBytes = 32u << 20;
// A pasted image of more pixels than this is refused from its header alone.
inline constexpr std::uint64_t kMaxPastedPixels = 50'000'000;

// PNG of bit depth 8, colour type 6, `width` x `height`, no extra chunks.
// Fails when the byte count does not match the size, or with the encoder's text.
Result<std::vector<std::uint8_t>> encode_rgba_png(const screen::RgbaImage& image);

// The image as RGBA, rows top-down. Errors: "image of {n} bytes exceeds the
// {max} byte limit", "image of {w}x{h} pixels exceeds the {max} pixel limit",
// "unrecognised image format", or the decoder's text.
Result<screen::RgbaImage> decode_pasted_image(std::span<const std::uint8_t> bytes);

} // namespace vorma::app::screenshot
