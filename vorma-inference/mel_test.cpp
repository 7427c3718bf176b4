/*
 * Checks the log-mel features and the mel shape helpers on small synthetic inputs. Tables cover
 * padding, rejected tensors and input declarations, while a pure tone and silence probe the
 * spectrogram without stored reference data. The literal frame counts follow from samples / hop +
 * 1 with the default hop of 160.
 */
#include "vorma-inference/mel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace vorma::inference {
namespace {

// The rate is fixed at 16000, matching the default sample_rate; a LogMel set to another rate would
// place the tone at another frequency.
std::vector<float> sine(double hz, std::size_t samples, float amplitude = 0.5f) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
  return out;
}

// Bins 0..3 of a 1 x 2 x frames mel hold 1..frames in row 0 and 10.. in row 1.
Tensor ramp_mel(std::int64_t frames) {
  // Rows are pushed one after the other, giving the bin-major layout: three frames hold 1, 2, 3,
  // 11, 12, 13.
  std::vector<float> v;
  for (std::int64_t b = 0; b < 2; ++b)
    for (std::int64_t t = 0; t < frames; ++t)
      v.push_back(static_cast<float>(10 * b + t + 1));
  return Tensor::f32({1, 2, frames}, std::move(v));
}

TEST(BucketMel, PadsFramesToTheNextMultiple) {
  struct Case {
    std::int64_t frames;
    std::uint64_t bucket;
    std::int64_t padded;
  };
  // The cases are an exact multiple, fewer frames than a bucket, more than one bucket, no frames,
  // and bucket 0, which must return before any division.
  for (auto [frames, bucket, padded] :
       {Case{4, 2, 4}, Case{3, 4, 4}, Case{5, 4, 8}, Case{0, 4, 0}, Case{3, 0, 3}}) {
    auto out = bucket_mel(ramp_mel(frames), bucket);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    ASSERT_EQ(out->shape(), (std::vector<std::int64_t>{1, 2, padded}));
    // Indexing uses the padded stride, so a row left at its old place fails: with 5 frames padded
    // to 8, the 11 that opens row 1 must sit at index 8.
    auto v = out->f32_values();
    for (std::int64_t b = 0; b < 2; ++b)
      for (std::int64_t t = 0; t < padded; ++t)
        EXPECT_EQ(v[b * padded + t], t < frames ? static_cast<float>(10 * b + t + 1) : 0.0f)
            << "frames " << frames << " bucket " << bucket << " at " << b << "," << t;
  }
}

TEST(BucketMel, RejectsOtherShapesAndTypes) {
  struct Case {
    Tensor mel;
    const char* error;
  };
  // The shape is checked before the type, so the i64 tensor needs a valid shape to reach the type
  // error. The second tensor has three axes but fails on its first, which must be 1.
  for (auto& [mel, error] : std::vector<Case>{
           {Tensor::f32({2, 80}, std::vector<float>(160)),
            "mel expected [1, bins, frames], got [2, 80]"},
           {Tensor::f32({2, 80, 1}, std::vector<float>(160)),
            "mel expected [1, bins, frames], got [2, 80, 1]"},
           {Tensor::i64({1, 2, 3}, std::vector<std::int64_t>(6)), "mel must be f32"}}) {
    auto out = bucket_mel(mel, 4);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, error);
  }
}

TEST(MelInputDynamic, TrueOnlyForAMelInputWithAnOpenFirstAxis) {
  struct Case {
    std::vector<TensorInfo> inputs;
    bool dynamic;
  };
  // Zero and negative first axes both count as open, and the mel input need not come first. An
  // open axis under another name does not count, nor does a mel input declared without dimensions.
  for (const auto& [inputs, dynamic] : std::vector<Case>{
           {{{"mel", {0, 128, -1}, ElementType::F32}}, true},
           {{{"length", {1}, ElementType::I64}, {"mel", {-1, 128, -1}, ElementType::F32}}, true},
           {{{"mel", {1, 128, 1000}, ElementType::F32}}, false},
           {{{"mel", {}, ElementType::F32}}, false},
           {{{"audio_signal", {0, 128, -1}, ElementType::F32}}, false},
           {{}, false}}) {
    EXPECT_EQ(mel_input_dynamic(inputs), dynamic) << inputs.size();
  }
}

TEST(LogMel, ASinePeaksInTheBinCentredNearItsFrequency) {
  for (std::uint32_t bins : {80u, 128u}) {
    LogMel mel(LogMelConfig{.mel_bins = bins});
    auto signal = sine(1000.0, 16000);
    auto features = mel.compute(signal);
    ASSERT_EQ(features.shape(), (std::vector<std::int64_t>{1, bins, 101}));
    const auto& centres = mel.bin_centres_hz();
    // The expected bin comes from the object's own centres, so one check serves both bin counts.
    auto nearest =
        std::ranges::min_element(centres, {}, [](float c) { return std::abs(c - 1000.0f); });
    const auto expected = static_cast<std::size_t>(nearest - centres.begin());
    auto v = features.f32_values();
    const std::size_t frame = 50; // away from the padded ends
    std::size_t peak = 0;
    // Rows are 101 frames long, so b * 101 + frame reads the same moment in every bin.
    for (std::size_t b = 1; b < bins; ++b)
      if (v[b * 101 + frame] > v[peak * 101 + frame]) peak = b;
    // One bin of tolerance, because neighbouring triangles overlap and differ in height, so the
    // nearest centre need not collect the most energy.
    EXPECT_LE(std::abs(static_cast<long>(peak) - static_cast<long>(expected)), 1)
        << bins << " bins: peak " << peak << " expected " << expected;
    // The peak stands well above bins far from the tone.
    EXPECT_GT(v[peak * 101 + frame] - v[(bins - 5) * 101 + frame], 10.0f);
  }
}

TEST(LogMel, SilenceSitsAtTheLogGuardAndNormalisationCentresEachBin) {
  LogMel mel;
  EXPECT_EQ(mel.frame_count(0), 0u);
  EXPECT_EQ(mel.compute({}).shape(), (std::vector<std::int64_t>{1, 80, 0}));
  auto silent = mel.compute(std::vector<float>(1600, 0.0f));
  ASSERT_EQ(silent.shape(), (std::vector<std::int64_t>{1, 80, 11}));
  // With no energy the value is the log of the guard alone, about -16.64.
  EXPECT_NEAR(silent.f32_values()[0], std::log(std::pow(2.0f, -24.0f)), 1e-4);

  LogMel normalised(LogMelConfig{.normalize_per_bin = true});
  auto features = normalised.compute(sine(440.0, 8000));
  auto v = features.f32_values();
  // 8000 / 160 + 1 frames, which is also the row stride below.
  const std::size_t frames = 51;
  // The first, a low and the last bin, so that a wrong row stride would show.
  for (std::size_t b : {0u, 10u, 79u}) {
    double mean = 0;
    for (std::size_t t = 0; t < frames; ++t)
      mean += v[b * frames + t];
    // The values are stored as floats, so their mean is only close to 0.
    EXPECT_NEAR(mean / frames, 0.0, 1e-4) << b;
  }
}

} // namespace
} // namespace vorma::inference
