// The log-mel front end of the speech models: 16 kHz mono samples to a
// [1, bins, frames] f32 log-mel spectrogram, and the shape helpers of the
// recognisers' mel inputs.
//
//   LogMel mel(LogMelConfig{.mel_bins = 128});
//   Tensor features = mel.compute(samples);          // [1, 128, samples / 160 + 1]
//   auto padded = bucket_mel(std::move(features), 100);
//
// The parameters are those NeMo-style ASR models are trained with (MODELS.md):
// pre-emphasis 0.97, 25 ms Hann window (400 samples) in a 512-point FFT, 10 ms
// hop (160 samples), centred frames, power spectrum, Slaney-normalised Slaney
// mel filters over 0–8 kHz, natural log with a 2^-24 guard, and optionally
// per-bin normalisation over the utterance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/session.h"
#include "vorma-inference/tensor.h"

namespace vorma::inference {

struct LogMelConfig {
  std::uint32_t sample_rate = 16000;
  std::uint32_t fft_size = 512;
  std::uint32_t window_length = 400; // 25 ms
  std::uint32_t hop_length = 160;    // 10 ms
  std::uint32_t mel_bins = 80;       // 80 (English models) or 128 (multilingual, streaming)
  float preemphasis = 0.97f;         // 0 turns it off
  float low_hz = 0.0f;
  float high_hz = 8000.0f;
  // Subtract each bin's mean over the frames and divide by its standard
  // deviation (unbiased, plus 1e-5), as the models' own preprocessors do.
  bool normalize_per_bin = false;
};

class LogMel {
public:
  explicit LogMel(LogMelConfig config = {});

  const LogMelConfig& config() const { return config_; }

  // Frames for `samples` samples: samples / hop + 1 (frames are centred on
  // every hop, the signal zero-padded by fft_size / 2 at both ends).
  std::size_t frame_count(std::size_t samples) const;

  // [1, mel_bins, frame_count(samples.size())] f32, bin-major (each bin's frames
  // contiguous). No samples give [1, mel_bins, 0].
  Tensor compute(std::span<const float> samples) const;

  // Centre frequency in Hz of each mel bin's triangle.
  const std::vector<float>& bin_centres_hz() const { return centres_hz_; }

private:
  LogMelConfig config_;
  std::vector<float> window_;  // fft_size, the Hann window centred with zero padding
  std::vector<float> filters_; // mel_bins x (fft_size / 2 + 1)
  std::vector<float> centres_hz_;
};

// Pads the frames axis of an f32 [1, bins, frames] mel up to the next multiple
// of `bucket` with zeros at the end of each bin's row; returns the tensor
// unchanged when frames already is a multiple (or `bucket` is 0). Errors:
// "mel expected [1, bins, frames], got {}" (the shape) and "mel must be f32".
vorma::Result<Tensor> bucket_mel(Tensor mel, std::uint64_t bucket);

// True when an input named "mel" is declared with dimensions and its first
// dimension is not fixed: zero, or negative for a free axis.
bool mel_input_dynamic(const std::vector<TensorInfo>& inputs);

} // namespace vorma::inference
