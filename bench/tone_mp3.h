// A gliding tone as the session encoder writes it (64 kbit/s, no tag frame):
// audio for the benchmarks that read voice-reference shards.
//
//   write_voiceref_file(path, meeting_id, 0.0, vorma::bench::gliding_tone_mp3(60));
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "app/audio/lame_encoder.h"

namespace vorma::bench {

inline std::vector<std::uint8_t> gliding_tone_mp3(double seconds) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  double phase = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16000;
    phase += (500.0 + 300.0 * std::sin(2 * std::numbers::pi * 0.05 * t)) / 16000;
    samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * phase));
  }
  std::vector<std::uint8_t> bytes;
  auto lame = vorma::app::audio::LameEncoder::open(64, false);
  if (!lame || lame->encode(samples, bytes) < 0 || lame->flush(bytes) < 0) bytes.clear();
  return bytes;
}

} // namespace vorma::bench
