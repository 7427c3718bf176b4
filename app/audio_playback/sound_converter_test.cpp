/*
 * Feeds sounds held in memory through SoundConverter and checks the device frames that come out.
 * Equal rates leave the resampler out, so the channel cases can compare sample by sample; with
 * differing rates only the length and the tone are checked. The remaining tests cover the end of a
 * sound and the refused formats.
 */
#include "app/audio_playback/sound_converter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/audio_playback/testing/vector_sound.h"
#include "platform/audio/testing/pulse_test_env.h"

namespace vorma::app::audio_playback {
namespace {

using testing::tone;
using testing::VectorSound;

// Converts a whole sound in reads of 480 frames. The converter works in blocks of 1024, so the
// reads also cross its block borders. A failed create() is recorded and gives an empty result.
std::vector<float> convert_all(std::uint32_t rate, std::uint16_t channels,
                               std::vector<float> samples, std::uint32_t out_rate,
                               std::uint16_t out_channels) {
  auto c = SoundConverter::create(std::make_unique<VectorSound>(rate, channels, std::move(samples)),
                                  out_rate, out_channels);
  EXPECT_TRUE(c) << c.error().message;
  if (!c) return {};
  std::vector<float> out;
  std::vector<float> block(480 * out_channels);
  // The last read may fill only part of the block, so just the frames answered are kept; 0 means
  // the end.
  while (std::size_t frames = (*c)->read(block))
    out.insert(out.end(), block.begin(), block.begin() + frames * out_channels);
  EXPECT_TRUE((*c)->ended());
  return out;
}

TEST(SoundConverterTest, ChannelsPassThroughOrTakeTheMeanOnEveryDeviceChannel) {
  struct Case {
    const char* name;
    std::uint16_t in_channels;
    std::vector<float> in;
    std::uint16_t out_channels;
    std::vector<float> want;
  };
  // Three to two channels: (0.3 + 0.6 + 0.9) / 3 = 0.6, written to both device channels.
  const Case cases[] = {
      {"same count", 2, {0.1f, 0.2f, 0.3f, 0.4f}, 2, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"mono to stereo", 1, {0.1f, -0.3f}, 2, {0.1f, 0.1f, -0.3f, -0.3f}},
      {"stereo to mono", 2, {0.2f, 0.6f, -1.0f, 0.0f}, 1, {0.4f, -0.5f}},
      {"three to two", 3, {0.3f, 0.6f, 0.9f}, 2, {0.6f, 0.6f}},
  };
  for (const auto& c : cases) {
    auto out = convert_all(48000, c.in_channels, c.in, 48000, c.out_channels);
    ASSERT_EQ(out.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], c.want[i], 1e-6) << c.name << " sample " << i;
  }
}

TEST(SoundConverterTest, ResamplingKeepsTheDurationAndTheTone) {
  struct Case {
    std::uint32_t in_rate;
    std::uint16_t in_channels;
    std::uint32_t out_rate;
    std::uint16_t out_channels;
  };
  for (const auto& c : {Case{16000, 1, 48000, 2}, Case{48000, 1, 44100, 1}, Case{8000, 1, 48000, 1},
                        Case{44100, 2, 48000, 2}}) {
    auto mono = tone(440.0, c.in_rate, 1.0);
    std::vector<float> in;
    for (float s : mono)
      in.insert(in.end(), c.in_channels, s);
    auto out = convert_all(c.in_rate, c.in_channels, in, c.out_rate, c.out_channels);
    const double frames = static_cast<double>(out.size()) / c.out_channels;
    // One second in must give one second out within 1 %: 48000 frames may be off by 480.
    EXPECT_NEAR(frames, c.out_rate, c.out_rate * 0.01) << c.in_rate << " -> " << c.out_rate;
    std::vector<float> first;
    // Takes the first device channel out of the interleaved samples.
    for (std::size_t i = 0; i < out.size(); i += c.out_channels)
      first.push_back(out[i]);
    // A wrong ratio would move the tone: 16000 Hz samples played unconverted at 48000 Hz would
    // sound at 1320 Hz, not 440.
    EXPECT_GT(vorma::audio::testing::tone_power(first, 440.0, c.out_rate), 0.03) << c.in_rate;
    EXPECT_LT(vorma::audio::testing::tone_power(first, 1000.0, c.out_rate), 0.001) << c.in_rate;
  }
}

TEST(SoundConverterTest, ASoundWithoutFramesEndsOnReadingAhead) {
  auto c = SoundConverter::create(std::make_unique<VectorSound>(16000, 1, std::vector<float>{}),
                                  48000, 2);
  ASSERT_TRUE(c);
  // An empty sound is not known to have ended until a read of it gives no frames.
  EXPECT_FALSE((*c)->ended());
  (*c)->read_ahead();
  EXPECT_TRUE((*c)->ended());

  // A sound with frames reads one block ahead and has not ended.
  auto full = SoundConverter::create(
      std::make_unique<VectorSound>(48000, 1, std::vector<float>(4800, 0.25f)), 48000, 1);
  ASSERT_TRUE(full);
  (*full)->read_ahead();
  // The block read ahead is converted but not yet taken, so the sound still counts as running.
  EXPECT_FALSE((*full)->ended());
  std::vector<float> out(4800);
  // Starts with the block read ahead and goes on converting until all 4800 frames are out.
  EXPECT_EQ((*full)->read(out), 4800u);
  EXPECT_FLOAT_EQ(out.back(), 0.25f);
}

TEST(SoundConverterTest, RefusesFormatsWithoutRateOrChannels) {
  EXPECT_FALSE(
      SoundConverter::create(std::make_unique<VectorSound>(0, 1, std::vector<float>{}), 48000, 2));
  EXPECT_FALSE(SoundConverter::create(std::make_unique<VectorSound>(16000, 0, std::vector<float>{}),
                                      48000, 2));
  EXPECT_FALSE(SoundConverter::create(std::make_unique<VectorSound>(16000, 1, std::vector<float>{}),
                                      48000, 0));
}

} // namespace
} // namespace vorma::app::audio_playback
