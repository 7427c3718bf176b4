// A lane's converter from a device's own rate to the common 16 kHz mono stream.
// It takes fixed 20 ms input chunks; a shorter remainder waits for more input.
//
//   auto resampler = new_stream_resampler(48000.0);
//   if (!resampler) return fail("...: {}", resampler.error().message);
//   resample_into(*resampler, pending, out16k);   // consumes whole chunks from `pending`
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vorma-core/error.h"

struct soxr; // the resampling facility's handle, opaque here

namespace vorma::app::audio_capture {

inline constexpr double kStreamRate = 16000.0;

// Input samples per resampler call at `rate`: 20 ms, at least 64.
std::size_t resampler_chunk(double rate);

class StreamResampler {
public:
  StreamResampler(StreamResampler&&) noexcept = default;
  StreamResampler& operator=(StreamResampler&&) noexcept = default;
  ~StreamResampler();

  // The input rate it was built for, in Hz.
  double built_for() const { return built_for_; }
  // Input samples per call.
  std::size_t chunk() const { return chunk_; }
  // The largest number of 16 kHz samples one chunk can give.
  std::size_t max_output() const { return output_.size(); }

private:
  friend Result<StreamResampler> new_stream_resampler(double rate);
  friend void resample_into(StreamResampler&, std::vector<float>&, std::vector<float>&);
  StreamResampler() = default;

  struct Free {
    void operator()(soxr* handle) const;
  };
  std::unique_ptr<soxr, Free> handle_;
  std::vector<float> input_;
  std::vector<float> output_;
  double built_for_ = 0;
  std::size_t chunk_ = 0;
};

// A resampler from `rate` (handed to the facility as whole Hz, truncated;
// negative becomes 0) to 16 kHz, or the facility's error.
Result<StreamResampler> new_stream_resampler(double rate);

// Consumes whole chunks from the front of `pending` and appends the 16 kHz
// samples they give (possibly none while the filter fills) to `out`. A chunk
// the facility fails on is logged at warn and lost; a remainder shorter than
// a chunk stays in `pending`.
void resample_into(StreamResampler& resampler, std::vector<float>& pending,
                   std::vector<float>& out);

} // namespace vorma::app::audio_capture
