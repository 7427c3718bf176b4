// Audio fixtures for the media tests: tones as samples, samples as a WAV file
// made by sox, and the slack an MP3 round trip adds to a length.
//
//   const auto samples = tone_samples(10.0);                // 10 s at 16 kHz
//   write_wav_with_sox(dir / "in.wav", frames, 48000, 2);    // float WAV
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace vorma::app::audio::testing {

// Slack for decoded lengths: about one MP3 frame plus LAME's delay. Our files
// carry LAME's tag frame, from which FFmpeg trims the delay and padding, so
// lengths come back exact; the slack absorbs a decoder that trims otherwise.
inline constexpr std::size_t kMp3LengthSlack = 1200;

// A sine tone of `seconds` at 16 kHz, amplitude 0.5.
inline std::vector<float> tone_samples(double seconds, double hertz = 440.0) {
  const auto n = static_cast<std::size_t>(std::llround(seconds * 16000));
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i)
    samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hertz * i / 16000.0));
  return samples;
}

// Writes interleaved float frames as a 32-bit float WAV through sox; false
// when sox fails.
inline bool write_wav_with_sox(const std::filesystem::path& wav, std::span<const float> interleaved,
                               int rate, int channels) {
  const std::filesystem::path raw = wav.string() + ".raw";
  {
    std::ofstream out(raw, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(interleaved.data()),
              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  }
  const std::string command = "sox -q -t raw -r " + std::to_string(rate) +
                              " -e floating-point -b 32 -c " + std::to_string(channels) + " '" +
                              raw.string() + "' -t wav '" + wav.string() + "'";
  const bool ok = std::system(command.c_str()) == 0;
  std::filesystem::remove(raw);
  return ok;
}

} // namespace vorma::app::audio::testing
