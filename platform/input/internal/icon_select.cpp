#include "platform/input/internal/icon_select.h"

#include <cstddef>
#include <cstdint>

namespace vorma::input::internal {

namespace {

struct Entry {
  std::size_t pixels_at = 0; // index of the first pixel
  unsigned long width = 0;
  unsigned long height = 0;
};

unsigned long distance(unsigned long side, unsigned long size) {
  return side > size ? side - size : size - side;
}

} // namespace

std::optional<IconImage> nearest_icon(std::span<const unsigned long> cardinals, int size) {
  const unsigned long wanted = size > 0 ? static_cast<unsigned long>(size) : 1;
  std::optional<Entry> best;
  std::size_t at = 0;
  while (cardinals.size() - at >= 2) {
    // Only the low 32 bits carry the value; Xlib widens them to a long.
    const unsigned long width = cardinals[at] & 0xffffffffUL;
    const unsigned long height = cardinals[at + 1] & 0xffffffffUL;
    at += 2;
    const std::size_t left = cardinals.size() - at;
    // Checked side by side first, so the product cannot overflow.
    if (width > left || height > left || width * height > left) break;
    const Entry entry{at, width, height};
    at += width * height;
    if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) continue;
    const unsigned long side = width > height ? width : height;
    if (!best) {
      best = entry;
      continue;
    }
    const unsigned long best_side = best->width > best->height ? best->width : best->height;
    if (distance(side, wanted) < distance(best_side, wanted) ||
        (distance(side, wanted) == distance(best_side, wanted) && side > best_side))
      best = entry;
  }
  if (!best) return std::nullopt;

  IconImage image;
  image.width = static_cast<int>(best->width);
  image.height = static_cast<int>(best->height);
  const std::size_t count = best->width * best->height;
  image.rgba.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const auto argb = static_cast<std::uint32_t>(cardinals[best->pixels_at + i]);
    image.rgba[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
    image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
    image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(argb);
    image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
  }
  return image;
}

} // namespace vorma::input::internal
