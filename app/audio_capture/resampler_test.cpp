#include "app/audio_capture/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace vorma::app::audio_capture {
namespace {

std::vector<float> sine(double rate, double frequency, double seconds, double amplitude = 0.5) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t n = 0; n < out.size(); ++n)
    out[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate));
  return out;
}

// Feeds `input` in pieces of `piece` samples and returns all 16 kHz output.
std::vector<float> resample_in_pieces(StreamResampler& r, const std::vector<float>& input,
                                      std::size_t piece, std::vector<float>& pending) {
  std::vector<float> out;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::size_t n = std::min(piece, input.size() - at);
    pending.insert(pending.end(), input.begin() + at, input.begin() + at + n);
    resample_into(r, pending, out);
  }
  return out;
}

TEST(StreamResampler, ChunkIsTwentyMillisecondsAtLeast64) {
  const std::pair<double, std::size_t> cases[] = {{48000, 960}, {44100, 882}, {16000, 320},
                                                  {8000, 160},  {3000, 64},   {11025, 221}};
  for (const auto& [rate, chunk] : cases) {
    EXPECT_EQ(resampler_chunk(rate), chunk) << rate;
    auto r = new_stream_resampler(rate);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->chunk(), chunk);
    EXPECT_EQ(r->built_for(), rate);
  }
}

TEST(StreamResampler, RateBelowOneHertzIsRefused) {
  for (double rate : {0.0, -48000.0, 0.5})
    EXPECT_FALSE(new_stream_resampler(rate)) << rate;
}

TEST(StreamResampler, WholeChunksAreConsumedAndTheRemainderWaits) {
  auto r = new_stream_resampler(48000);
  ASSERT_TRUE(r);
  std::vector<float> pending(1000, 0.25f);
  std::vector<float> out;
  resample_into(*r, pending, out);
  EXPECT_EQ(pending.size(), 40u); // 1000 - one 960-sample chunk
  pending.resize(959);
  const std::size_t before = out.size();
  resample_into(*r, pending, out);
  EXPECT_EQ(pending.size(), 959u); // less than a chunk: nothing consumed
  EXPECT_EQ(out.size(), before);
}

// The sine's frequency and phase survive resampling with no sample lost at
// chunk boundaries: demodulated in 40 ms windows against the ideal tone, every
// window after the filter's start-up shows the same amplitude and phase. A
// frequency with a half cycle per 20 ms chunk turns any lost chunk into a
// phase jump of pi; a lost sample shifts it by 2 pi f / 16000.
TEST(StreamResampler, SineKeepsFrequencyAndPhaseAcrossChunks) {
  struct Case {
    double rate;
    double frequency;
    std::size_t piece; // device buffer size fed at a time
  };
  const Case cases[] = {
      {48000, 1025, 480}, {44100, 1025, 441}, {44100, 3025, 1000}, {48000, 3025, 960}};
  constexpr std::size_t kWindow = 640; // 40 ms at 16 kHz
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.frequency);
    auto r = new_stream_resampler(c.rate);
    ASSERT_TRUE(r);
    const double amplitude = 0.5;
    const auto input = sine(c.rate, c.frequency, 2.0, amplitude);
    std::vector<float> pending;
    const auto out = resample_in_pieces(*r, input, c.piece, pending);

    // Every whole chunk went in; the output is what those chunks give, less
    // the filter's delay.
    const std::size_t consumed = input.size() - pending.size();
    EXPECT_LT(pending.size(), r->chunk());
    const double expected = consumed * kStreamRate / c.rate;
    EXPECT_LE(static_cast<double>(out.size()), expected + 1);
    EXPECT_GE(static_cast<double>(out.size()), expected - 1600); // < 100 ms of delay

    std::vector<double> phases;
    for (std::size_t start = 1600; start + kWindow <= out.size(); start += kWindow) {
      double i = 0, q = 0;
      for (std::size_t n = start; n < start + kWindow; ++n) {
        const double w = 2 * std::numbers::pi * c.frequency * n / kStreamRate;
        i += out[n] * std::cos(w);
        q += out[n] * std::sin(w);
      }
      const double level = 2 * std::hypot(i, q) / kWindow;
      EXPECT_NEAR(level, amplitude, 0.01) << "window at " << start;
      phases.push_back(std::atan2(i, q));
    }
    ASSERT_GT(phases.size(), 30u);
    for (double p : phases) {
      double d = std::remainder(p - phases.front(), 2 * std::numbers::pi);
      EXPECT_NEAR(d, 0.0, 0.02);
    }
  }
}

TEST(StreamResampler, OutputDoesNotDependOnHowInputArrives) {
  const auto input = sine(44100, 440, 1.0);
  auto whole = new_stream_resampler(44100);
  auto split = new_stream_resampler(44100);
  ASSERT_TRUE(whole && split);
  std::vector<float> p1, p2;
  const auto a = resample_in_pieces(*whole, input, input.size(), p1);
  const auto b = resample_in_pieces(*split, input, 137, p2);
  EXPECT_EQ(p1.size(), p2.size());
  EXPECT_EQ(a, b);
}

} // namespace
} // namespace vorma::app::audio_capture
