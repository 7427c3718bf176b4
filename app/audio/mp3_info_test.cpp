/*
 * Encodes a tone and checks that the sample count read from the stream's head equals the number of
 * samples put in. The same tone without the tag, a head that is cut short and bytes that are not
 * MP3 must give nothing.
 */
#include "app/audio/mp3_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/audio/codec.h"
#include "app/audio/lame_encoder.h"

namespace vorma::app::audio {
namespace {

std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.4f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 16000.0f);
  return out;
}

// The stream as LAME writes it without its tag: frames only.
std::vector<std::uint8_t> plain_stream(std::span<const float> samples) {
  auto lame = LameEncoder::open(64, false);
  EXPECT_TRUE(lame);
  std::vector<std::uint8_t> bytes;
  lame->encode(samples, bytes);
  lame->flush(bytes);
  return bytes;
}

TEST(Mp3TaggedSampleCount, TheInfoFrameGivesTheSamplesPlayed) {
  // 48,123 samples do not fill whole frames, so the frame count alone cannot give the right
  // answer; delay and padding have to be taken off.
  const std::vector<float> samples = tone(48000 + 123);
  auto tagged = encode_mp3(samples, 64);
  ASSERT_TRUE(tagged) << tagged.error().message;
  // A tag of declared size 5 followed by five bytes, so the first frame begins at byte 15.
  std::vector<std::uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5};
  std::vector<std::uint8_t> behind_id3 = id3;
  behind_id3.insert(behind_id3.end(), tagged->begin(), tagged->end());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"tagged", *tagged, samples.size()},
      {"behind an ID3v2 tag", behind_id3, samples.size()},
      {"frames only", plain_stream(samples), std::nullopt},
      {"cut inside the Info frame", std::vector<std::uint8_t>(tagged->begin(), tagged->begin() + 40),
       std::nullopt},
      {"not MP3", std::vector<std::uint8_t>(300, 0x41), std::nullopt},
      {"empty", {}, std::nullopt},
  };
  // The case's name is printed on a mismatch, since the values alone would not tell which head
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(mp3_tagged_sample_count(c.head), c.want) << c.name;
}

} // namespace
} // namespace vorma::app::audio
