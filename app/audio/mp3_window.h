// A time window of a constant-bit-rate MP3 stream kept in a file, found by
// seeking instead of decoding the whole file: the session's `audio.data` and
// the voice-reference shards (whose bytes are masked) are read this way.
//
//   auto window = read_mp3_window(file, {.header = 8, .bytes_per_second = 8000}, 12.0, 19.5);
//   if (!window) log::warn(target, "... failed: {}", window.error().message);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::audio {

// Undoes a file's byte masking in place, given the file position of the first byte.
using ByteUnmask = std::function<void(std::span<std::uint8_t> bytes, std::uint64_t file_position)>;

struct Mp3Stream {
  std::uint64_t header = 0; // bytes before the stream's first audio byte
  double bytes_per_second = 8000.0;
  ByteUnmask unmask{}; // empty: the bytes are plain
};

// The mono 16 kHz samples of [start, end) seconds from the stream's start:
// read from half a second before `start` (frames to synchronise on) to 2048
// bytes after `end`, decoded and cut to the window. Nothing when the window is
// empty or negative, lies past the end, or the file cannot be read; a window
// running past the end comes back shortened. The error is the decoder's, when
// the bytes read do not decode.
Result<std::optional<std::vector<float>>> read_mp3_window(const std::filesystem::path& file,
                                                          const Mp3Stream& stream, double start,
                                                          double end);

} // namespace vorma::app::audio
