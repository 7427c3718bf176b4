// Voice-reference audio for tests: the session encoder's plain MP3 stream of
// a tone pattern, shards written through the one writer, loudness of clips,
// file modes and modification times.
//
//   auto mp3 = session_mp3(alternating_tone(6));              // loud in odd seconds
//   write_shard(voicerefs, id, 0, 12.5, mp3);
//   EXPECT_GT(clip_rms(*clip), 0.25);
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/audio/lame_encoder.h"
#include "app/audio/testing/audio_fixtures.h"
#include "app/speaker/voiceref_shards.h"

namespace vorma::app::speaker::testing::voiceref_audio {

// `seconds` of a 440 Hz tone at amplitude 0.5, or of silence.
inline std::vector<float> steady(double seconds, bool loud) {
  auto samples = audio::testing::tone_samples(seconds);
  if (!loud) std::fill(samples.begin(), samples.end(), 0.0f);
  return samples;
}

// A tone in the odd seconds, silence in the even ones.
inline std::vector<float> alternating_tone(double seconds) {
  auto samples = audio::testing::tone_samples(seconds);
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (i / 16000 % 2 == 0) samples[i] = 0.0f;
  return samples;
}

// The bytes the session encoder writes to `audio.data`: 64 kbit/s constant, no tag frame.
inline std::vector<std::uint8_t> session_mp3(std::span<const float> samples) {
  auto lame = audio::LameEncoder::open(64, /*write_vbr_tag=*/false);
  EXPECT_TRUE(lame) << lame.error().message;
  std::vector<std::uint8_t> bytes;
  if (!lame) return bytes;
  EXPECT_GE(lame->encode(samples, bytes), 0);
  EXPECT_GE(lame->flush(bytes), 0);
  return bytes;
}

inline void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The meeting's shard `number` holding `mp3` from meeting time `offset`.
inline std::filesystem::path write_shard(const std::filesystem::path& voicerefs,
                                         const std::string& meeting_id, std::uint32_t number,
                                         double offset, std::span<const std::uint8_t> mp3) {
  const auto path = shard_path(voicerefs, meeting_id, number);
  auto written = write_voiceref_file(path, meeting_id, offset, mp3);
  EXPECT_TRUE(written) << written.error().message;
  return path;
}

inline double rms(std::span<const float> samples) {
  double sum = 0;
  for (float x : samples)
    sum += static_cast<double>(x) * x;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}
inline double clip_rms(const Clip& clip) { return rms(samples_from_clip(clip)); }

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

inline void set_modified(const std::filesystem::path& path,
                         std::chrono::system_clock::time_point at) {
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

} // namespace vorma::app::speaker::testing::voiceref_audio
