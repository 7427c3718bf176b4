/*
 * Walks the Layer III frames of an MP3 file by computing each frame's length from its header, and
 * rewrites an Info frame so that it describes a longer stream. Both jobs rest on parse_header: the
 * scan hops from frame to frame with it, and the rewrite uses it to check the tag's size and to
 * find the marker behind the side information. File access goes through positioned reads on a
 * descriptor that closes itself, and one resumable CRC serves both the audio bytes and the tag.
 */
#include "app/audio_capture/mp3_encoder/info_frame.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

struct FrameHeader {
  std::uint64_t bytes = 0;
  std::size_t side_info = 0;
};

// A Layer III frame header: its length and side-information size.
std::optional<FrameHeader> parse_header(const std::uint8_t* h) {
  // The first 11 bits of a frame header are all ones; anything else is not a frame start.
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  if (version == 1 || ((h[1] >> 1) & 3) != 1) return std::nullopt;
  const int bitrate_index = h[2] >> 4;
  const int rate_index = (h[2] >> 2) & 3;
  // Index 0 (free format) gives no bit rate to compute a length from, and 15 and rate index 3 are
  // invalid. Rejecting them here also keeps the table lookups below in range.
  if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return std::nullopt;
  static constexpr std::array<int, 15> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80, 96,
                                                     112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<int, 15> kMpeg2Kbps = {0,  8,  16, 24,  32,  40,  48, 56,
                                                     64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  const std::uint64_t kbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrate_index];
  const std::uint64_t rate = kMpeg1Rates[rate_index] / divisor;
  const bool padded = (h[2] >> 1) & 1;
  const bool mono = ((h[3] >> 6) & 3) == 3;
  // Integer division drops the fraction, and the padding bit adds one byte. MPEG-1 at 128 kbps and
  // 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 when padded.
  return FrameHeader{(mpeg1 ? 144 : 72) * kbps * 1000 / rate + (padded ? 1 : 0),
                     mpeg1 ? (mono ? 17u : 32u) : (mono ? 9u : 17u)};
}

// False, not an overrun, when the text would reach past the end of `b`.
bool text_at(std::span<const std::uint8_t> b, std::size_t at, std::string_view text) {
  return at + text.size() <= b.size() &&
         std::equal(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
}

// Big-endian; a value too large for 32 bits is stored as 0xFFFFFFFF instead of wrapping. The
// caller must ensure that four bytes exist at `at`.
void put_be32(std::span<std::uint8_t> b, std::size_t at, std::uint64_t value) {
  const auto v = static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

// Owns the descriptor, hence no copies: a second owner would close it twice. Opening can fail, so
// callers check get() before reading.
class ReadFd {
public:
  explicit ReadFd(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;
  int get() const { return fd_; }
  // Bytes read at `at` (fewer at the end); -1 on an error.
  ssize_t read_at(std::uint8_t* into, std::size_t n, std::uint64_t at) const {
    std::size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on until `n` bytes or the end of
    // the file; an interrupted call is repeated.
    while (got < n) {
      const ssize_t r = ::pread(fd_, into + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
  }

private:
  int fd_;
};

} // namespace

Result<Mp3Frames> scan_mp3_frames(const std::filesystem::path& path) {
  const ReadFd file(path);
  if (file.get() < 0) return fail("{}", errno_text(errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail("{}", errno_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);

  Mp3Frames frames;
  std::array<std::uint8_t, 4> header{};
  // An empty file, or one that does not begin with a frame, is no error: the result has zero
  // counts.
  for (std::uint64_t at = 0; at + 4 <= size;) {
    if (file.read_at(header.data(), 4, at) != 4) return fail("{}", errno_text(errno));
    const auto parsed = parse_header(header.data());
    // A frame whose header is present but whose body passes the end is not counted. With 417-byte
    // frames in a 1000-byte file the walk stops at 834, since the third would end at 1251.
    if (!parsed || at + parsed->bytes > size) break;
    if (frames.count == 0) {
      frames.first_frame_bytes = parsed->bytes;
      std::array<std::uint8_t, 4> mark{};
      // The first frame starts at file offset 0, so its marker follows the 4 header bytes and the
      // side information: offset 36 for MPEG-1 stereo.
      if (file.read_at(mark.data(), 4, 4 + parsed->side_info) == 4)
        frames.opens_with_info = text_at(mark, 0, "Info") || text_at(mark, 0, "Xing");
    }
    ++frames.count;
    at += parsed->bytes;
    frames.bytes = at;
  }
  return frames;
}

// Works from the lowest bit up, so the polynomial appears bit-reversed as 0xA001. Passing the
// result of one piece as `crc` for the next gives the same value as one call over both, which
// file_crc16 relies on.
std::uint16_t lame_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

Result<std::uint16_t> file_crc16(const std::filesystem::path& path, std::uint64_t from) {
  const ReadFd file(path);
  if (file.get() < 0) return fail("{}", errno_text(errno));
  std::vector<std::uint8_t> chunk(1 << 16);
  std::uint16_t crc = 0;
  for (std::uint64_t at = from;;) {
    const ssize_t got = file.read_at(chunk.data(), chunk.size(), at);
    if (got < 0) return fail("{}", errno_text(errno));
    // Only a read of zero bytes ends the loop; a `from` at or past the end therefore gives 0.
    if (got == 0) return crc;
    crc = lame_crc16(std::span(chunk).first(static_cast<std::size_t>(got)), crc);
    at += static_cast<std::uint64_t>(got);
  }
}

Result<std::vector<std::uint8_t>> extend_info_frame(std::span<const std::uint8_t> tag,
                                                    std::uint64_t extra_frames,
                                                    std::uint64_t extra_bytes,
                                                    std::uint16_t music_crc) {
  if (tag.size() < 4) return fail("no Info frame");
  const auto header = parse_header(tag.data());
  // The tag must be exactly one frame, with nothing after it.
  if (!header || header->bytes != tag.size()) return fail("no Info frame");
  std::size_t at = 4 + header->side_info;
  if (!text_at(tag, at, "Info") && !text_at(tag, at, "Xing")) return fail("no Info frame");
  if (at + 8 > tag.size()) return fail("a cut Info frame");
  const std::uint32_t flags = be32(tag, at + 4);
  constexpr std::uint32_t kAll = 1 | 2 | 4; // frames, bytes, seek table
  // The fixed offsets below hold only when all three fields are present.
  if ((flags & kAll) != kAll) return fail("an Info frame without counts and seek table");
  at += 8;
  const std::size_t frames_at = at;
  const std::size_t bytes_at = at + 4;
  const std::size_t toc_at = at + 8;
  // Flag 8 announces one more 4-byte field before the extension. For MPEG-1 stereo the counts sit
  // at 44 and 48, the table at 52 and "LAME" at 152, or at 156 with that flag.
  at += 4 + 4 + 100 + ((flags & 8) ? 4 : 0);
  // The encoder's extension: music length at +28, music CRC at +32, tag CRC at +34.
  if (at + 36 > tag.size() || !text_at(tag, at, "LAME")) return fail("no LAME extension");

  // All checks are done by now, including room up to at + 35, so the writes below stay inside the
  // copy.
  std::vector<std::uint8_t> out(tag.begin(), tag.end());
  const std::uint64_t frames = be32(tag, frames_at) + extra_frames;
  const std::uint64_t bytes = be32(tag, bytes_at) + extra_bytes;
  put_be32(out, frames_at, frames);
  put_be32(out, bytes_at, bytes);
  // Constant bit rate: byte position grows evenly with time.
  for (std::size_t i = 0; i < 100; ++i)
    out[toc_at + i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, i * 256 / 100));
  put_be32(out, at + 28, be32(tag, at + 28) + extra_bytes);
  out[at + 32] = static_cast<std::uint8_t>(music_crc >> 8);
  out[at + 33] = static_cast<std::uint8_t>(music_crc);
  // Must come after every other write: it covers the frame from its first byte through the music
  // CRC, and leaves out only its own two bytes and what follows.
  const std::uint16_t crc = lame_crc16(std::span(out).first(at + 34));
  out[at + 34] = static_cast<std::uint8_t>(crc >> 8);
  out[at + 35] = static_cast<std::uint8_t>(crc);
  return out;
}

} // namespace vorma::app::audio_capture::mp3_encoder
