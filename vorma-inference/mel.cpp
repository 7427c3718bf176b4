/*
 * Turns audio samples into a log-mel tensor and fits such tensors to a recogniser's input shape.
 * The constructor does the work that depends on the configuration alone, building the window, the
 * filter matrix and the bin centres once. compute then only reads them: for every frame it windows
 * the signal, transforms it, sums the power through the filters and takes the log. bucket_mel
 * works on a finished tensor and needs nothing from the object that made it.
 */
#include "vorma-inference/mel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace vorma::inference {

namespace {

// The Slaney mel scale: linear below 1 kHz, logarithmic above.
constexpr double kLinearHzPerMel = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
// 1000 / (200 / 3) is mel 15, the point where both branches of the scale meet.
constexpr double kLogStartMel = kLogStartHz / kLinearHzPerMel;
// 27 mel steps cover a factor of 6.4 in frequency, so mel 15 + 27 = 42 lies at 6400 Hz.
const double kLogStep = std::log(6.4) / 27.0;

double hz_to_mel(double hz) {
  if (hz < kLogStartHz) return hz / kLinearHzPerMel;
  return kLogStartMel + std::log(hz / kLogStartHz) / kLogStep;
}

// Inverse of hz_to_mel. Both must switch branches at the same point, here given in mel, or the
// filter edges would jump around 1 kHz.
double mel_to_hz(double mel) {
  if (mel < kLogStartMel) return mel * kLinearHzPerMel;
  return kLogStartHz * std::exp(kLogStep * (mel - kLogStartMel));
}

// Smallest power of two that is not below n: 400 gives 512, and 512 stays 512.
std::uint32_t next_power_of_two(std::uint32_t n) {
  std::uint32_t p = 1;
  while (p < n)
    p <<= 1;
  return p;
}

// In-place iterative radix-2 FFT; data.size() is a power of two.
void fft(std::vector<std::complex<double>>& data) {
  const std::size_t n = data.size();
  // Bit-reversal reordering: j counts upwards with its bits mirrored, the inner loop carrying from
  // the top bit down. For n = 8, j runs 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j handles a
  // pair once; a second swap would undo the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Each pass joins neighbouring transforms of len / 2 points into one of len points, which works
  // only on the reordered input.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += len) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        // Both values are copied before the writes, because the two results go back to the same
        // two places.
        auto even = data[start + k];
        auto odd = data[start + k + len / 2] * w;
        data[start + k] = even + odd;
        data[start + k + len / 2] = even - odd;
        w *= step;
      }
    }
  }
}

constexpr float kLogGuard = 5.9604644775390625e-8f; // 2^-24

} // namespace

LogMel::LogMel(LogMelConfig config) : config_(config) {
  // Zero settings are raised to 1, since a zero hop would divide by zero in frame_count. config()
  // reports the adjusted values, not those passed in.
  config_.mel_bins = std::max<std::uint32_t>(config_.mel_bins, 1);
  config_.hop_length = std::max<std::uint32_t>(config_.hop_length, 1);
  config_.window_length = std::max<std::uint32_t>(config_.window_length, 1);
  // The FFT needs a power of two, and the window must fit inside the frame or the offset below
  // would wrap around. The defaults give 512 and an offset of (512 - 400) / 2 = 56.
  config_.fft_size = next_power_of_two(std::max(config_.fft_size, config_.window_length));

  const std::size_t n_fft = config_.fft_size;
  const std::size_t win = config_.window_length;
  // Symmetric Hann window of window_length, centred inside the FFT frame.
  window_.assign(n_fft, 0.0f);
  const std::size_t offset = (n_fft - win) / 2;
  for (std::size_t i = 0; i < win; ++i) {
    const double phase =
        win > 1 ? 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(win - 1)
                : 0.0;
    window_[offset + i] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
  }

  const std::size_t bins = config_.mel_bins;
  const std::size_t freqs = n_fft / 2 + 1;
  // The edges are evenly spaced in mel, and neighbouring triangles share them: bin b rises from
  // edge b, peaks at edge b + 1 and falls to zero at edge b + 2. Hence two more edges than bins.
  std::vector<double> edges(bins + 2);
  const double low = hz_to_mel(config_.low_hz);
  const double high = hz_to_mel(config_.high_hz);
  for (std::size_t i = 0; i < edges.size(); ++i)
    edges[i] =
        mel_to_hz(low + (high - low) * static_cast<double>(i) / static_cast<double>(bins + 1));
  filters_.assign(bins * freqs, 0.0f);
  centres_hz_.resize(bins);
  for (std::size_t b = 0; b < bins; ++b) {
    const double left = edges[b], centre = edges[b + 1], right = edges[b + 2];
    // A triangle of this height has area 1 in Hz, so the wide upper bins do not outweigh the
    // narrow lower ones.
    const double norm = 2.0 / (right - left); // Slaney area normalisation
    centres_hz_[b] = static_cast<float>(centre);
    for (std::size_t f = 0; f < freqs; ++f) {
      // FFT bins lie sample_rate / n_fft apart, 16000 / 512 = 31.25 Hz with the defaults.
      const double hz = static_cast<double>(f) * config_.sample_rate / static_cast<double>(n_fft);
      const double rise = (hz - left) / (centre - left);
      const double fall = (right - hz) / (right - centre);
      // The smaller of the two slopes traces the triangle; outside its edges that slope is
      // negative and is cut to 0.
      const double weight = std::max(0.0, std::min(rise, fall));
      filters_[b * freqs + f] = static_cast<float>(weight * norm);
    }
  }
}

std::size_t LogMel::frame_count(std::size_t samples) const {
  if (samples == 0) return 0;
  return samples / config_.hop_length + 1;
}

Tensor LogMel::compute(std::span<const float> samples) const {
  const std::size_t bins = config_.mel_bins;
  const std::size_t frames = frame_count(samples.size());
  const std::size_t n_fft = config_.fft_size;
  const std::size_t freqs = n_fft / 2 + 1;
  const std::size_t hop = config_.hop_length;
  std::vector<float> out(bins * frames, 0.0f);
  // Returning here keeps the code below from dividing by a frame count of zero.
  if (frames == 0) return Tensor::f32({1, static_cast<std::int64_t>(bins), 0}, std::move(out));

  std::vector<float> emphasised(samples.begin(), samples.end());
  // Differences are taken from the untouched input, not from the partly rewritten copy. The first
  // sample has no predecessor and keeps its value.
  if (config_.preemphasis != 0.0f)
    for (std::size_t i = samples.size(); i-- > 1;)
      emphasised[i] = samples[i] - config_.preemphasis * samples[i - 1];

  const auto half = static_cast<std::ptrdiff_t>(n_fft / 2);
  std::vector<std::complex<double>> frame(n_fft);
  std::vector<double> power(freqs);
  for (std::size_t t = 0; t < frames; ++t) {
    // Frame 0 starts n_fft / 2 before the signal, which puts sample 0 in the middle of the frame.
    // The position is signed because it can be negative; places outside the signal read as 0.
    const auto start = static_cast<std::ptrdiff_t>(t * hop) - half;
    for (std::size_t i = 0; i < n_fft; ++i) {
      const auto at = start + static_cast<std::ptrdiff_t>(i);
      const double x = at >= 0 && at < static_cast<std::ptrdiff_t>(emphasised.size())
                           ? emphasised[static_cast<std::size_t>(at)]
                           : 0.0;
      frame[i] = {x * window_[i], 0.0};
    }
    fft(frame);
    // The input is real, so the upper half of the spectrum mirrors the lower one and n_fft / 2 + 1
    // values are enough.
    for (std::size_t f = 0; f < freqs; ++f)
      power[f] = std::norm(frame[f]);
    for (std::size_t b = 0; b < bins; ++b) {
      double energy = 0.0;
      const float* row = &filters_[b * freqs];
      for (std::size_t f = 0; f < freqs; ++f)
        energy += row[f] * power[f];
      // The guard keeps the log finite when the energy is 0: silence gives ln(2^-24), about
      // -16.64.
      out[b * frames + t] = std::log(static_cast<float>(energy) + kLogGuard);
    }
  }

  if (config_.normalize_per_bin) {
    for (std::size_t b = 0; b < bins; ++b) {
      float* row = &out[b * frames];
      double mean = 0.0;
      for (std::size_t t = 0; t < frames; ++t)
        mean += row[t];
      mean /= static_cast<double>(frames);
      double var = 0.0;
      for (std::size_t t = 0; t < frames; ++t)
        var += (row[t] - mean) * (row[t] - mean);
      // The unbiased variance divides by frames - 1, which is 0 for a single frame; that case
      // takes variance 0 and its one value becomes 0.
      var = frames > 1 ? var / static_cast<double>(frames - 1) : 0.0;
      // The small addend keeps the scale finite for a bin that is constant over time.
      const double scale = 1.0 / (std::sqrt(var) + 1e-5);
      for (std::size_t t = 0; t < frames; ++t)
        row[t] = static_cast<float>((row[t] - mean) * scale);
    }
  }
  return Tensor::f32({1, static_cast<std::int64_t>(bins), static_cast<std::int64_t>(frames)},
                     std::move(out));
}

vorma::Result<Tensor> bucket_mel(Tensor mel, std::uint64_t bucket) {
  const auto& shape = mel.shape();
  if (shape.size() != 3 || shape[0] != 1 || shape[1] < 0 || shape[2] < 0)
    return vorma::fail("mel expected [1, bins, frames], got {}", shape_text(shape));
  if (mel.type() != ElementType::F32) return vorma::fail("mel must be f32");
  const auto bins = static_cast<std::size_t>(shape[1]);
  const auto frames = static_cast<std::size_t>(shape[2]);
  // Zero frames count as a multiple too, so an empty mel comes back as it is.
  if (bucket == 0 || frames % bucket == 0) return mel;
  // The row copies below read bins * frames values, so the tensor must hold that many.
  if (mel.element_count() != bins * frames)
    return vorma::fail("mel expected [1, bins, frames], got {}", shape_text(shape));
  // Only reached with a remainder, so adding one bucket is right: 5 frames in buckets of 4 give (1
  // + 1) * 4 = 8.
  const std::size_t padded = (frames / bucket + 1) * bucket;
  std::vector<float> out(bins * padded, 0.0f);
  auto in = mel.f32_values();
  // The rows lie one after another, so zeros appended to the whole buffer would land in the last
  // bin; each row is moved to its new stride instead.
  for (std::size_t b = 0; b < bins; ++b)
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(b * frames), frames,
                out.begin() + static_cast<std::ptrdiff_t>(b * padded));
  return Tensor::f32({1, shape[1], static_cast<std::int64_t>(padded)}, std::move(out));
}

// The first input with the name decides, whatever its position in the list; its other axes play no
// part.
bool mel_input_dynamic(const std::vector<TensorInfo>& inputs) {
  for (const auto& input : inputs)
    if (input.name == "mel") return !input.dims.empty() && input.dims.front() <= 0;
  return false;
}

} // namespace vorma::inference
