// A Sound over samples the test gives, and a sine tone to fill one.
//
//   auto sound = std::make_unique<VectorSound>(16000, 1, tone(440.0, 16000, 1.0));
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "app/audio_playback/output.h"

namespace vorma::app::audio_playback::testing {

class VectorSound final : public Sound {
public:
  VectorSound(std::uint32_t rate, std::uint16_t channels, std::vector<float> samples)
      : rate_(rate), channels_(channels), samples_(std::move(samples)) {}

  std::uint32_t sample_rate() const override { return rate_; }
  std::uint16_t channels() const override { return channels_; }
  std::size_t read(std::span<float> interleaved) override {
    if (channels_ == 0) return 0;
    const std::size_t frames =
        std::min(interleaved.size() / channels_, (samples_.size() - next_) / channels_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), frames * channels_,
                interleaved.begin());
    next_ += frames * channels_;
    ++reads;
    return frames;
  }
  std::atomic<int> reads{0};

private:
  std::uint32_t rate_;
  std::uint16_t channels_;
  std::vector<float> samples_;
  std::size_t next_ = 0;
};

// A mono sine of `hz` at `rate` for `seconds`.
inline std::vector<float> tone(double hz, std::uint32_t rate, double seconds,
                               float amplitude = 0.5f) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
  return out;
}

} // namespace vorma::app::audio_playback::testing
