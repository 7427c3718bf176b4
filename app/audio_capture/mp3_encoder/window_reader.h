// Reads a time window of the live session's `audio.data`: a constant
// 64 kbit/s MP3 stream, so 8000 bytes hold one second and a window is found
// by seeking instead of decoding the whole file.
//
//   auto clip = read_data_window(session / "audio.data", 12.0, 19.5);  // mono
//   16 kHz engine.read_samples = sample_window_reader();
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/audio_capture/capture_engine.h"

namespace vorma::app::audio_capture::mp3_encoder {

inline constexpr double kDataBytesPerSecond = 8000.0;

// The samples of [start, end) seconds of the stream: read from half a second
// before the start (frames to synchronise on) to 2048 bytes after the end,
// decoded and cut to the window. Nothing when the window is empty or lies
// past the end, or the file cannot be read or decoded (a decode failure is
// logged). A window running past the end comes back shortened.
std::optional<std::vector<float>> read_data_window(const std::filesystem::path& file, double start,
                                                   double end);

// `read_data_window` as the capture's sample reader.
SampleWindowReader sample_window_reader();

} // namespace vorma::app::audio_capture::mp3_encoder
