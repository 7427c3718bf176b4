/*
 * Works out how many samples an MP3 plays from its first bytes, without decoding. It steps over an
 * ID3v2 tag, checks the first frame's header, finds the Xing or Info tag behind the side
 * information, and reads the frame count and the encoder's delay and padding from it. Each read
 * follows a length check, so a head that is cut short gives nothing.
 */
#include "app/audio/mp3_info.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vorma::app::audio {
namespace {

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
  return at + text.size() <= b.size() &&
         std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
}

// Where the first frame begins: after an ID3v2 tag (its size is syncsafe).
std::size_t first_frame_offset(std::span<const std::uint8_t> b) {
  if (b.size() < 10 || !starts_with(b, 0, "ID3")) return 0;
  // Each size byte carries seven bits: 0, 0, 2, 1 means 2 × 128 + 1 = 257, and with the ten header
  // bytes the frame begins at 267.
  const std::size_t size = (std::size_t{b[6]} & 0x7F) << 21 | (std::size_t{b[7]} & 0x7F) << 14 |
                           (std::size_t{b[8]} & 0x7F) << 7 | (std::size_t{b[9]} & 0x7F);
  const bool footer = (b[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

} // namespace

std::optional<std::uint64_t> mp3_tagged_sample_count(std::span<const std::uint8_t> head) {
  const std::size_t frame = first_frame_offset(head);
  if (frame + 4 > head.size()) return std::nullopt;
  const auto h = head.subspan(frame);
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = (h[1] >> 1) & 3;   // 1: Layer III
  if (version == 1 || layer != 1) return std::nullopt;
  const bool mono = ((h[3] >> 6) & 3) == 3;
  const bool mpeg1 = version == 3;
  // The tag sits right behind the side information, whose length depends on version and channels:
  // offset 36 for MPEG-1 stereo, 13 for MPEG-2 mono.
  const std::size_t side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const std::uint64_t samples_per_frame = mpeg1 ? 1152 : 576;

  std::size_t at = 4 + side_info;
  if (!starts_with(h, at, "Xing") && !starts_with(h, at, "Info")) return std::nullopt;
  if (at + 8 > h.size()) return std::nullopt;
  const std::uint32_t flags = be32(h, at + 4);
  at += 8;
  if ((flags & 1) == 0 || at + 4 > h.size()) return std::nullopt;
  const std::uint64_t frames = be32(h, at);
  at += 4;
  // Optional fields are present only when their flag is set, so each one moves the extension
  // further back.
  if (flags & 2) at += 4;   // byte count
  if (flags & 4) at += 100; // seek table
  if (flags & 8) at += 4;   // quality
  // The encoder's extension: its name, then delay and padding (12 bits each) at +21.
  if (at + 24 > h.size()) return std::nullopt;
  if (!starts_with(h, at, "LAME") && !starts_with(h, at, "Lavf") && !starts_with(h, at, "Lavc"))
    return std::nullopt;
  // The two values share the middle byte: 0x24 0x04 0x56 gives a delay of 0x240 = 576 and a
  // padding of 0x456 = 1110.
  const std::uint64_t delay = (std::uint64_t{h[at + 21]} << 4) | (h[at + 22] >> 4);
  const std::uint64_t padding = (std::uint64_t{h[at + 22]} & 0x0F) << 8 | h[at + 23];
  const std::uint64_t coded = frames * samples_per_frame;
  // The subtraction is unsigned and would wrap to a huge count.
  if (coded < delay + padding) return std::nullopt;
  return coded - delay - padding;
}

} // namespace vorma::app::audio
