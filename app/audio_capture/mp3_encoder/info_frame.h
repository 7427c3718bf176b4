// The frame structure of a session MP3 file as a killed program left it:
// where its whole frames end, whether it already opens with a written Info
// frame, and the Info frame of a file made of an older stream's frames
// followed by a newer stream's.
//
//   auto frames = scan_mp3_frames(path);      // whole frames, their byte length
//   auto info = extend_info_frame(newer_tag, older_frames, older_bytes, music_crc);
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio_capture::mp3_encoder {

struct Mp3Frames {
  std::uint64_t count = 0; // whole Layer III frames from the file's start
  std::uint64_t bytes = 0; // where the last whole frame ends
  std::uint64_t first_frame_bytes = 0;
  bool opens_with_info = false; // the first frame is a Xing/Info frame (not a blank slot)
};

// Walks the frames from the file's first byte; stops at the first bytes that
// are not a whole Layer III frame (a cut, or the end).
Result<Mp3Frames> scan_mp3_frames(const std::filesystem::path& path);

// LAME's CRC-16 (polynomial 0x8005, reflected), continued from `crc`.
std::uint16_t lame_crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// The CRC-16 of the file's bytes from `from` to its end.
Result<std::uint16_t> file_crc16(const std::filesystem::path& path, std::uint64_t from);

// `tag` is a LAME Info frame; the answer is the same frame for a file that
// holds `extra_frames` audio frames (`extra_bytes` bytes) between it and the
// stream it describes: frame and byte counts and music length grow, the seek
// table is made even, the music CRC is `music_crc` and the tag's own CRC is
// recomputed. The delay and padding stay: the older stream's delay equals the
// newer's, and the padding is at the end. An error for a frame that is not
// such a frame.
Result<std::vector<std::uint8_t>> extend_info_frame(std::span<const std::uint8_t> tag,
                                                    std::uint64_t extra_frames,
                                                    std::uint64_t extra_bytes,
                                                    std::uint16_t music_crc);

} // namespace vorma::app::audio_capture::mp3_encoder
