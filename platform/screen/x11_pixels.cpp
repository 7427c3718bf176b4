/*
 * Converts the raw rows of an X image into tightly packed, opaque RGBA. to_rgba() derives a
 * Channel from each mask and rejects unusable layouts and short buffers before it allocates or
 * reads a pixel, so the copying loop needs no bounds checks. In that loop read_pixel() settles the
 * byte order by building one integer, and the channels then cut their bits from it, which keeps
 * byte order and channel order independent.
 */
#include "platform/screen/x11_pixels.h"

#include <bit>
#include <limits>

namespace vorma::screen {

namespace {

// Where a channel sits in a pixel value and how to widen it to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0; // the channel's largest value

  // For the mask 0x07e0 the shift is 5 and max is 63. A zero mask returns early, since its 32
  // trailing zeros would make the shift undefined.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  // Adding 1 to an unbroken run of ones clears all of them. For 0xf0f000, max is 0xf0f, and 0xf10
  // & 0xf0f leaves 0xf00, so the gap is found. Passing this check also means max is not 0, which
  // value() relies on when dividing.
  bool contiguous() const { return mask != 0 && ((max + 1) & max) == 0; }
  std::uint8_t value(std::uint32_t pixel) const {
    const std::uint32_t raw = (pixel & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(raw);
    // Adding half of max rounds to nearest: 32 of 63 gives (8160 + 31) / 63 = 130.
    return static_cast<std::uint8_t>((raw * 255 + max / 2) / max);
  }
};

// The bytes 1f f8 read as 0xf81f with the least significant first, and as 0x1ff8 otherwise.
std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
  std::uint32_t value = 0;
  if (msb_first) {
    for (int i = 0; i < bytes; ++i)
      value = (value << 8) | p[i];
  } else {
    for (int i = bytes - 1; i >= 0; --i)
      value = (value << 8) | p[i];
  }
  return value;
}

} // namespace

Result<RgbaImage> to_rgba(std::span<const std::uint8_t> data, std::uint32_t width,
                          std::uint32_t height, const PixelLayout& layout) {
  const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
  if (!red.contiguous() || !green.contiguous() || !blue.contiguous())
    return fail("Unsupported X visual: the screen is not a true-colour display");
  const int bpp = layout.bits_per_pixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return fail("Unsupported X image format: {} bits per pixel", bpp);
  const std::size_t bytes_per_pixel = static_cast<std::size_t>(bpp) / 8;
  if (width > 0 && layout.bytes_per_line < width * bytes_per_pixel)
    return fail("Malformed X image: {} bytes per line for {} pixels", layout.bytes_per_line, width);
  // Checked by division first so that a bogus layout cannot overflow the sums.
  if (height > 0 && layout.bytes_per_line > 0 && height - 1 > data.size() / layout.bytes_per_line) {
    return fail("Malformed X image: {} bytes for {}x{} pixels", data.size(), width, height);
  }
  // The last row counts without its padding: two rows of one 32-bit pixel at 8 bytes per line need
  // 8 + 4 = 12 bytes, not 16.
  const std::uint64_t needed =
      height == 0 ? 0
                  : static_cast<std::uint64_t>(layout.bytes_per_line) * (height - 1) +
                        static_cast<std::uint64_t>(width) * bytes_per_pixel;
  if (needed > data.size())
    return fail("Malformed X image: {} bytes for {}x{} pixels", data.size(), width, height);
  // The product of two 32-bit values fits in 64 bits; the limit is for the multiplication by 4 in
  // the resize below.
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  if (count > std::numeric_limits<std::size_t>::max() / 4)
    return fail("X image of {}x{} pixels is too large", width, height);

  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(count) * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    // Stepping by bytes_per_line skips the padding, while the output is written without gaps.
    const std::uint8_t* row = data.data() + static_cast<std::size_t>(y) * layout.bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = read_pixel(row + x * bytes_per_pixel,
                                             static_cast<int>(bytes_per_pixel), layout.msb_first);
      *out++ = red.value(pixel);
      *out++ = green.value(pixel);
      *out++ = blue.value(pixel);
      *out++ = 255;
    }
  }
  return image;
}

} // namespace vorma::screen
