// The rate conversion of an imported file: mono samples at the file's own
// rate in, 16 kHz out, in fixed chunks of 250 ms of input, with exactly
// ceil(n × 16000 / rate) frames handed on once the stream is flushed.
//
//   auto stage = ResampleStage::create(44100);      // error: the resampler's reason
//   stage->push(mono, block);                       // whole chunks only; the rest waits
//   stage->flush(last_block);                       // at the end of the stream
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::engine {

inline constexpr std::uint32_t kEngineRate = 16000;

class ResampleStage {
public:
  // Input frames per resampler call: 250 ms of input, at least 64.
  static std::size_t chunk_length_for(std::uint32_t input_rate);

  // A stage from `input_rate` to 16 kHz; at 16 kHz itself samples pass
  // through untouched. Errors: the resampler's reason.
  static Result<ResampleStage> create(std::uint32_t input_rate);

  ResampleStage(ResampleStage&&) noexcept;
  ResampleStage& operator=(ResampleStage&&) noexcept;
  ~ResampleStage();

  std::uint32_t input_rate() const { return input_rate_; }
  std::size_t chunk_length() const { return chunk_.size(); }
  bool resamples() const { return static_cast<bool>(resampler_); }
  std::size_t buffered_frames() const { return buffered_.size(); }
  std::uint64_t input_frames_total() const { return input_total_; }
  std::uint64_t output_frames_emitted() const { return emitted_; }

  // Appends to `block` the 16 kHz output of every whole chunk `mono`
  // completes; a chunk the resampler fails on is logged and lost.
  void push(std::span<const float> mono, std::vector<float>& block);

  // End of the stream: resamples what is buffered, padded with silence, and
  // appends output to `block` until exactly ceil(input × 16000 / rate) frames
  // have been handed on in all.
  void flush(std::vector<float>& block);

private:
  struct Resampler;
  explicit ResampleStage(std::uint32_t input_rate);
  // Resamples `chunk_` and appends its output past the delay still owed.
  void resample_chunk(std::vector<float>& block);

  std::uint32_t input_rate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::vector<float> chunk_;
  std::vector<float> buffered_;
  std::vector<float> output_;
  std::uint64_t input_total_ = 0;
  std::uint64_t emitted_ = 0;
  std::uint64_t delay_left_ = 0;
};

} // namespace vorma::app::engine
