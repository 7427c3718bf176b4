/*
 * Checks decoding, resampling, encoding, probing and streaming against real files and encoded
 * bytes. Inputs are generated signals whose expected output can be worked out by hand, written as
 * WAV through a helper or as MP3 through the encoder under test. WAV cases compare individual
 * samples, while MP3 cases compare length and level because the format is lossy. Failure cases
 * check which stage is blamed and, where the system gives the cause, its exact text. Tests that
 * touch the disk work in a temporary folder of their own.
 */
#include "app/audio/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/audio/testing/audio_fixtures.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio {
namespace {

using testing::kMp3LengthSlack;
using testing::tone_samples;
using testing::write_wav_with_sox;
using vorma::testing::TempFolder;

// Returns a view, so the string has to outlive the decoding call.
std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Absolute difference without unsigned wrap-around: sizes 3 and 5 give 2 in either order.
std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// Summed in double to limit rounding over long signals; an empty span gives 0 and avoids dividing
// by zero.
double rms(std::span<const float> samples) {
  double sum = 0.0;
  for (float s : samples)
    sum += double(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

TEST(DecodeAudioFile, StereoWavAt48kBecomesTheMeanOfEachFrameAt16k) {
  TempFolder dir("vorma-codec");
  std::vector<float> frames;
  for (int i = 0; i < 48000; ++i) {
    // The two channels follow different curves, so taking one side in place of the mean would not
    // match.
    frames.push_back(0.25f * std::sin(i * 0.001f));  // left
    frames.push_back(-0.5f * std::cos(i * 0.0007f)); // right
  }
  const auto wav = dir.path() / "in.wav";
  ASSERT_TRUE(write_wav_with_sox(wav, frames, 48000, 2));

  auto samples = decode_audio_path(wav);
  ASSERT_TRUE(samples) << samples.error().message;
  ASSERT_EQ(samples->size(), 16000u);
  // The step is exactly 3 input frames, so output i is the mean of frame 3i.
  for (std::size_t i : {0u, 1u, 777u, 15999u})
    EXPECT_FLOAT_EQ((*samples)[i], (frames[6 * i] + frames[6 * i + 1]) / 2) << i;
}

TEST(DecodeAudioFile, EightKilohertzDoublesWithHalfwayValues) {
  TempFolder dir("vorma-codec");
  std::vector<float> input;
  // A sawtooth of period 7 keeps neighbouring values apart, so an interpolated value cannot pass
  // for a repeated one.
  for (int i = 0; i < 800; ++i)
    input.push_back(float(i % 7) / 10.0f);
  const auto wav = dir.path() / "low.wav";
  ASSERT_TRUE(write_wav_with_sox(wav, input, 8000, 1));

  auto samples = decode_audio_path(wav);
  ASSERT_TRUE(samples) << samples.error().message;
  ASSERT_EQ(samples->size(), 2 * input.size());
  // At 8 kHz the step is 0.5: even outputs hit an input sample and odd ones fall halfway to the
  // next. The last input has no successor, so it is checked separately below, where its value is
  // held.
  for (std::size_t i = 0; i + 1 < input.size(); ++i) {
    EXPECT_FLOAT_EQ((*samples)[2 * i], input[i]) << i;
    EXPECT_FLOAT_EQ((*samples)[2 * i + 1], (input[i] + input[i + 1]) / 2) << i;
  }
  EXPECT_FLOAT_EQ(samples->at(samples->size() - 2), input.back());
  EXPECT_FLOAT_EQ(samples->back(), input.back());
}

TEST(DecodeAudioFile, UnrecognisedBytesFailTheProbe) {
  const std::string junk(4096, 'x');
  auto samples = decode_audio_file(as_bytes(junk), std::nullopt);
  ASSERT_FALSE(samples);
  EXPECT_TRUE(samples.error().message.starts_with("probe: ")) << samples.error().message;
  // The prefix alone is not enough; a reason has to follow it.
  EXPECT_GT(samples.error().message.size(), std::string("probe: ").size());
}

TEST(DecodeAudioFile, Mp3RoundTripKeepsLengthAndLevel) {
  const auto tone = tone_samples(3.0);
  auto bytes = encode_mp3(tone, 64);
  ASSERT_TRUE(bytes) << bytes.error().message;
  // An unknown hint is no hint: the probe still finds MP3.
  for (const std::optional<std::string_view> hint :
       {std::optional<std::string_view>("mp3"), std::optional<std::string_view>("nosuchformat"),
        std::optional<std::string_view>()}) {
    auto samples = decode_audio_file(*bytes, hint);
    ASSERT_TRUE(samples) << samples.error().message;
    // Length is allowed some slack here because this test is about the hints; the exact length has
    // its own test.
    EXPECT_LE(distance(samples->size(), tone.size()), kMp3LengthSlack) << samples->size();
    // Lossy coding changes individual samples, so the overall level is compared, which silence or
    // wrong scaling would fail.
    EXPECT_NEAR(rms(*samples), rms(tone), 0.05);
  }
}

TEST(EncodeMp3, TagFrameMakesTheFileDecodeToItsExactLength) {
  // Without the final tag frame LAME's empty first frame, encoder delay and
  // padding would decode as extra samples, shifting every cut file.
  for (double seconds : {0.3, 1.0, 4.0}) {
    // At 16 kHz an MP3 frame holds 576 samples, and 4,800, 16,000 and 64,000 are not multiples of
    // that. The last frame therefore needs padding in each case, which the decoder has to trim for
    // the sizes to be equal.
    const auto tone = tone_samples(seconds);
    auto bytes = encode_mp3(tone, 64);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto samples = decode_audio_file(*bytes, "mp3");
    ASSERT_TRUE(samples) << samples.error().message;
    EXPECT_EQ(samples->size(), tone.size()) << seconds;
  }
}

TEST(DecodeAudioFile, DamagedPacketsAreSkipped) {
  // Four seconds at 64 kbit/s take about 32,000 bytes, so the 600 overwritten ones cover roughly
  // 75 ms, well past the first frame with its length tag.
  auto bytes = encode_mp3(tone_samples(4.0), 64);
  ASSERT_TRUE(bytes);
  // Scribble over the middle of the stream: the decoder meets broken frames there.
  for (std::size_t i = bytes->size() / 3; i < bytes->size() / 3 + 600; ++i)
    (*bytes)[i] = 0xff;
  auto samples = decode_audio_file(*bytes, "mp3");
  ASSERT_TRUE(samples) << samples.error().message;
  // Requires more than 3 of the 4 seconds: frames around the damage may be lost, but decoding has
  // to go on beyond it.
  EXPECT_GT(samples->size(), 16000u * 3);
}

TEST(ResampleTo16k, LengthIsRoundedAndEmptyStaysEmpty) {
  EXPECT_TRUE(resample_to_16k({}, 44100).empty());
  const std::vector<float> input(441, 0.5f);
  // 441 / 2.75625 is 160.
  EXPECT_EQ(resample_to_16k(input, 44100).size(), 160u);
  // A step of 3 turns three samples into one.
  EXPECT_EQ(resample_to_16k(std::vector<float>(3, 1.0f), 48000).size(), 1u);
}

TEST(LoadPcmSamples, ReadsLittleEndianFloatsAndTellsMissingFromUnreadable) {
  TempFolder dir("vorma-codec");
  // Both values are exact in binary, so they can be compared with ==. Their memory image matches
  // the file format on a little-endian host.
  const float values[2] = {0.25f, -1.5f};
  std::string bytes(reinterpret_cast<const char*>(values), sizeof values);
  bytes += "\x01\x02"; // a trailing partial sample is ignored
  vorma::testing::write_file(dir.path() / "mic.raw", bytes);

  auto samples = load_pcm_samples(dir.path() / "mic.raw");
  ASSERT_TRUE(samples);
  EXPECT_EQ(*samples, (std::vector<float>{0.25f, -1.5f}));

  auto missing = load_pcm_samples(dir.path() / "system.raw");
  // A missing file is a success holding an empty list, unlike the unreadable folder below, which
  // gives no value.
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // Capturing starts before the failing call so that its error line is seen.
  vorma::testing::LogCapture logs;
  // A folder passes the existence check but cannot be read as a file, which reaches the failure
  // path without changing permissions.
  std::filesystem::create_directory(dir.path() / "folder.raw");
  EXPECT_FALSE(load_pcm_samples(dir.path() / "folder.raw"));
  EXPECT_TRUE(logs.contains("Failed to read " + (dir.path() / "folder.raw").string() + ": "));
}

TEST(WriteMp3File, WritesADecodableFileAndReportsAMissingFolder) {
  TempFolder dir("vorma-codec");
  const auto path = dir.path() / "audio.mp3";
  ASSERT_TRUE(write_mp3_file(path, tone_samples(1.0)));
  auto decoded = decode_audio_path(path);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_LE(distance(decoded->size(), 16000), kMp3LengthSlack);

  // The parent folder is absent, so the write has to fail; the last check confirms that it was not
  // created along the way.
  const auto nowhere = dir.path() / "absent" / "audio.mp3";
  auto written = write_mp3_file(nowhere, tone_samples(1.0));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "write MP3: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));
}

TEST(DecodeAudioPath, MissingFileNamesThePath) {
  TempFolder dir("vorma-codec");
  const auto path = dir.path() / "gone.mp3";
  auto samples = decode_audio_path(path);
  ASSERT_FALSE(samples);
  // The path and the system's reason are both part of the message callers receive.
  EXPECT_EQ(samples.error().message, "open " + path.string() + ": No such file or directory");
}

TEST(ProbeAudioFile, ReadsFormatFromMetadataAndNamesEachFailure) {
  TempFolder dir("vorma-codec");
  const auto mp3 = dir.path() / "audio.mp3";
  ASSERT_TRUE(write_mp3_file(mp3, tone_samples(10.0)));
  auto format = probe_audio_file(mp3);
  ASSERT_TRUE(format) << format.error().message;
  EXPECT_NEAR(format->duration, 10.0, 0.1);
  EXPECT_EQ(format->sample_rate, 16000u);
  EXPECT_EQ(format->channels, 1);

  const auto wav = dir.path() / "audio.wav";
  // 48,000 floats in two channels are 24,000 frames, or 0.5 s at 48 kHz.
  ASSERT_TRUE(write_wav_with_sox(wav, std::vector<float>(2 * 24000, 0.1f), 48000, 2));
  format = probe_audio_file(wav);
  ASSERT_TRUE(format) << format.error().message;
  EXPECT_NEAR(format->duration, 0.5, 1e-3);
  EXPECT_EQ(format->sample_rate, 48000u);
  EXPECT_EQ(format->channels, 2);

  const auto missing = dir.path() / "missing.mp3";
  format = probe_audio_file(missing);
  ASSERT_FALSE(format);
  EXPECT_EQ(format.error().message, "open " + missing.string() + ": No such file or directory");

  // This file exists and can be opened, so the failure has to be attributed to decoding and not to
  // opening.
  const auto junk = dir.path() / "junk.mp3";
  vorma::testing::write_file(junk, std::string(4096, 'x'));
  format = probe_audio_file(junk);
  ASSERT_FALSE(format);
  EXPECT_TRUE(format.error().message.starts_with("decode " + junk.string() + ": "))
      << format.error().message;
}

TEST(MediaDecoder, ReadsInterleavedFramesAndSeeksToTheSample) {
  TempFolder dir("vorma-codec");
  std::vector<float> frames;
  // A ramp gives each frame a value of its own, so a wrong position shows up at once; the negated
  // right channel reveals swapped or shifted channels.
  for (int i = 0; i < 48000; ++i) {
    frames.push_back(float(i) / 48000.0f);
    frames.push_back(-float(i) / 48000.0f);
  }
  const auto wav = dir.path() / "ramp.wav";
  ASSERT_TRUE(write_wav_with_sox(wav, frames, 48000, 2));

  auto decoder = open_media_decoder(wav);
  ASSERT_TRUE(decoder) << decoder.error().text;
  const AudioFormat format = (*decoder)->format();
  EXPECT_EQ(format.sample_rate, 48000u);
  EXPECT_EQ(format.channels, 2);
  EXPECT_NEAR(format.duration, 1.0, 1e-3);

  std::vector<float> buffer(1001); // an odd size: only whole frames are written
  std::size_t total = 0;
  while (std::size_t got = (*decoder)->read(buffer)) {
    // 1,001 floats have room for 500 stereo frames, and the count returned is in frames, not
    // floats.
    EXPECT_LE(got, 500u);
    total += got;
  }
  EXPECT_EQ(total, 48000u);

  // The loop above ran to the end, so this also checks that a seek makes an ended decoder readable
  // again.
  ASSERT_TRUE((*decoder)->seek(0.5));
  // Four floats are two stereo frames. The first has to be frame 24,000, which is 0.5 s at 48 kHz,
  // although the seek may land earlier in the file.
  ASSERT_EQ((*decoder)->read(std::span(buffer).first(4)), 2u);
  EXPECT_FLOAT_EQ(buffer[0], frames[2 * 24000]);
  EXPECT_FLOAT_EQ(buffer[1], frames[2 * 24000 + 1]);
}

TEST(MediaDecoder, ReadsOnAfterSeekingAnMp3) {
  TempFolder dir("vorma-codec");
  const auto mp3 = dir.path() / "audio.mp3";
  ASSERT_TRUE(write_mp3_file(mp3, tone_samples(10.0)));
  auto decoder = open_media_decoder(mp3);
  ASSERT_TRUE(decoder) << decoder.error().text;
  ASSERT_TRUE((*decoder)->seek(6.0));
  std::vector<float> buffer(4096);
  std::size_t total = 0;
  while (std::size_t got = (*decoder)->read(buffer))
    total += got;
  // Four of the ten seconds remain after 6.0, so about 64,000 mono samples are expected.
  EXPECT_LE(distance(total, 4 * 16000), kMp3LengthSlack) << total;
}

TEST(MediaDecoder, TellsAnUnopenableFileFromAnUndecodableOne) {
  TempFolder dir("vorma-codec");
  auto missing = open_media_decoder(dir.path() / "missing.mp3");
  ASSERT_FALSE(missing);
  // The stage is checked as well as the text, since callers can tell the two kinds of failure
  // apart by it.
  EXPECT_EQ(missing.error().stage, MediaOpenError::Stage::Open);
  EXPECT_EQ(missing.error().text, "No such file or directory");

  vorma::testing::write_file(dir.path() / "junk.mp3", std::string(4096, 'x'));
  auto junk = open_media_decoder(dir.path() / "junk.mp3");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().stage, MediaOpenError::Stage::Decode);
  // FFmpeg's wording is not fixed by the test; it just has to be present.
  EXPECT_FALSE(junk.error().text.empty());
}

} // namespace
} // namespace vorma::app::audio
