/*
 * Tests the limiter on bare sample vectors, the sink on real files, and then the whole stream.
 * Most stream tests use fake codecs that emit one byte per sample, so file sizes can be worked out
 * by hand; the last one runs LAME and decodes its file again. The limiter holds back 256 samples
 * until finish, so a first feed of 1000 gives 744 at once. Write errors come from /dev/full, a
 * device that opens but refuses data.
 */
#include "app/audio_capture/mp3_encoder/stream.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;

// No silence is put in for the delay, so after finish the output is as long as the input and
// out[i] belongs to input[i].
std::vector<float> limited(const std::vector<float>& input, bool finish = true) {
  Limiter limiter;
  std::vector<float> out;
  for (float x : input)
    limiter.push(x, out);
  if (finish) limiter.finish(out);
  return out;
}

float peak_of(std::span<const float> samples) {
  float peak = 0.0f;
  for (float x : samples)
    peak = std::max(peak, std::fabs(x));
  return peak;
}

// At a constant 1.6 the first output has had a single attack step, a gain of about 0.993, so it is
// the final clamp that holds it down. The spike is negative and peak_of compares magnitudes, so
// the lower bound is checked as well.
TEST(EncoderLimiter, KeepsEveryInputUnderTheCeiling) {
  struct Case {
    const char* name;
    std::vector<float> input;
  } cases[] = {
      {"both sources at 0.8", std::vector<float>(16000, 1.6f)},
      {"a lone spike",
       [] {
         std::vector<float> v(4000, 0.1f);
         v[2000] = -3.0f;
         return v;
       }()},
      {"a loud sine",
       [] {
         std::vector<float> v(8000);
         for (std::size_t i = 0; i < v.size(); ++i)
           v[i] = 1.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 16000.0f);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> out = limited(c.input);
    ASSERT_EQ(out.size(), c.input.size());
    EXPECT_LE(peak_of(out), kLimiterCeiling);
  }
}

TEST(EncoderLimiter, TheGainFallsBeforeAPeakArrives) {
  std::vector<float> input(4000, 0.5f);
  input[2000] = 1.6f;
  const std::vector<float> out = limited(input);
  // Quiet audio well before the peak passes unchanged; the look-ahead has
  // lowered the gain by the time the peak leaves the delay line.
  EXPECT_FLOAT_EQ(out[1000], 0.5f);
  // The peak enters the window with output 1744, so by output 1999 the gain has taken 256 attack
  // steps, from 1 down to about 0.565, and 0.5 comes out near 0.28.
  EXPECT_LT(out[1999], 0.5f);
  EXPECT_LT(out[2000], 1.6f * 0.6f);
}

TEST(EncoderLimiter, TheDelayLineHoldsTheFirst256SamplesUntilFinished) {
  Limiter limiter;
  std::vector<float> out;
  // These values stay under the ceiling, so the gain remains 1 and outputs can be compared with
  // inputs directly.
  for (int i = 0; i < 256; ++i)
    limiter.push(static_cast<float>(i) / 1000.0f, out);
  EXPECT_TRUE(out.empty());
  limiter.push(0.3f, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FLOAT_EQ(out[0], 0.0f); // the oldest sample comes out first
  limiter.finish(out);
  ASSERT_EQ(out.size(), 257u);
  EXPECT_FLOAT_EQ(out[1], 0.001f);
  EXPECT_FLOAT_EQ(out[256], 0.3f);
}

TEST(EncoderLimiter, ReleasesSlowlyAfterAPeak) {
  std::vector<float> input(1000, 1.6f);
  input.resize(1000 + 16000, 0.1f);
  Limiter limiter;
  std::vector<float> out;
  for (float x : input)
    limiter.push(x, out);
  // Right after the loud part the gain is low and climbs back towards 1.
  const float just_after = out[1000 + 300] / 0.1f;
  // Without finish the last output is out[16743], some 15,700 release steps after the loud part,
  // with the gain back at nearly 1. At 1300 it has had 301 steps and stands near 0.63.
  const float later = out.back() / 0.1f;
  EXPECT_LT(just_after, 0.7f);
  EXPECT_GT(later, just_after);
  EXPECT_GT(later, 0.99f);
}

TEST(EncoderSinkFile, WritesThroughAnEightKilobyteBuffer) {
  vorma::testing::TempFolder dir("vorma-sink");
  const fs::path path = dir.path() / "out.mp3";
  vorma::testing::write_file(path, "old content");
  auto sink = EncoderSink::create(path);
  ASSERT_TRUE(sink) << sink.error().message;
  EXPECT_EQ(fs::file_size(path), 0u); // truncated at open

  const std::vector<std::uint8_t> small(100, 7), big(9000, 9);
  ASSERT_TRUE(sink->write(small));
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(sink->write(big)); // too big to buffer: both go out in order
  EXPECT_EQ(fs::file_size(path), 9100u);
  ASSERT_TRUE(sink->write(small));
  ASSERT_TRUE(sink->flush());
  EXPECT_EQ(fs::file_size(path), 9200u);
  const std::string bytes = vorma::testing::read_file(path);
  // Indexes 99, 100 and 9100 sit on the borders between the three writes, which shows their order.
  EXPECT_EQ(bytes[99], 7);
  EXPECT_EQ(bytes[100], 9);
  EXPECT_EQ(bytes[9100], 7);
}

TEST(EncoderSinkFile, ReportsTheSystemsReason) {
  auto missing = EncoderSink::create("/nonexistent-folder/out.mp3");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");

  // /dev/full accepts the open, and the 10 bytes only go into the buffer, so the error first shows
  // at the flush. The sink is not marked failed, so its destructor tries once more and ignores the
  // result.
  auto full = EncoderSink::create("/dev/full");
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_TRUE(full->write(std::vector<std::uint8_t>(10, 1))); // buffered
  auto flushed = full->flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().message, "No space left on device");
}

// A codec that turns each sample into one byte, failing where told.
struct FakeCodec final : Mp3Codec {
  int fail_encode_at = -1; // the call that fails
  int calls = 0;
  int encode(std::span<const float> samples, std::vector<std::uint8_t>& out) override {
    // The old value of calls is compared, so calls count from 0 and the default -1 never matches.
    // A failing call adds no bytes.
    if (calls++ == fail_encode_at) return -3;
    out.insert(out.end(), samples.size(), 0xAB);
    return static_cast<int>(samples.size());
  }
  int flush(std::vector<std::uint8_t>& out) override {
    out.insert(out.end(), 5, 0xCD);
    return 5;
  }
};

CodecOpener fake_codec(int fail_encode_at = -1) {
  return [fail_encode_at]() -> Result<std::unique_ptr<Mp3Codec>> {
    auto codec = std::make_unique<FakeCodec>();
    codec->fail_encode_at = fail_encode_at;
    return codec;
  };
}

struct StreamFixture : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-stream"};
  std::vector<EncoderSink> sinks(std::initializer_list<fs::path> paths) {
    std::vector<EncoderSink> out;
    for (const auto& path : paths) {
      auto sink = EncoderSink::create(path);
      EXPECT_TRUE(sink) << path;
      if (sink) out.push_back(std::move(*sink));
    }
    return out;
  }
  fs::path a() { return dir.path() / "a.mp3"; }
  fs::path b() { return dir.path() / "b.data"; }
};

// Both sinks are Tagged by default, yet nothing is rewritten: FakeCodec inherits a tag_frame_size
// of 0, so write_tag_frame returns at once.
TEST_F(StreamFixture, EverySinkGetsTheSameBytesAndFinishingReleasesTheDelayLine) {
  vorma::testing::LogCapture logs;
  auto stream = EncoderStream::open(sinks({a(), b()}), fake_codec());
  ASSERT_TRUE(stream);
  stream->feed(std::vector<float>(1000, 0.1f));
  stream->finish();
  // 1000 samples (744 while feeding, 256 from the delay line) and 5 flush bytes.
  EXPECT_EQ(fs::file_size(a()), 1005u);
  EXPECT_EQ(vorma::testing::read_file(a()), vorma::testing::read_file(b()));
  EXPECT_TRUE(logs.contains("mp3-encoder: finished " + a().string()));
  EXPECT_TRUE(logs.contains("mp3-encoder: finished " + b().string()));
}

// The second feed makes encode call 1, which returns -3, so that output is lost. The third feed
// returns early, and finish drops the delay line but still flushes and closes the file.
TEST_F(StreamFixture, AFailedEncodeStopsTheStreamAndKeepsThePartialFiles) {
  vorma::testing::LogCapture logs;
  auto stream = EncoderStream::open(sinks({a()}), fake_codec(/*fail_encode_at=*/1));
  ASSERT_TRUE(stream);
  stream->feed(std::vector<float>(1000, 0.1f));
  stream->feed(std::vector<float>(1000, 0.1f));
  EXPECT_TRUE(stream->stopped());
  stream->feed(std::vector<float>(1000, 0.1f));
  stream->finish();
  EXPECT_EQ(fs::file_size(a()), 744u); // the first piece only, no flush frames
  EXPECT_TRUE(logs.contains(
      "mp3-encoder: encode failed: InvalidState — stopping encode, partial files kept"));
}

TEST_F(StreamFixture, LosingEverySinkStopsTheStream) {
  vorma::testing::LogCapture logs;
  auto stream = EncoderStream::open(sinks({"/dev/full"}), fake_codec());
  ASSERT_TRUE(stream);
  // 8744 bytes reach the sink in one piece; that is over 8192, so they skip the buffer and the
  // device's error comes up during feed.
  stream->feed(std::vector<float>(9000, 0.1f)); // more than the buffer holds
  EXPECT_TRUE(stream->stopped());
  EXPECT_TRUE(logs.contains(
      "mp3-encoder: write failed for /dev/full: No space left on device — sink dropped"));
  EXPECT_TRUE(logs.contains("mp3-encoder: every sink failed — stopping encode"));
  stream->finish();
  EXPECT_FALSE(logs.contains("mp3-encoder: finished /dev/full"));
}

// The sinks helper has already created both files, so their absence afterwards shows that open
// deleted them.
TEST_F(StreamFixture, ACodecThatCannotBeSetUpRemovesTheStreamsFiles) {
  vorma::testing::LogCapture logs;
  CodecOpener broken = []() -> Result<std::unique_ptr<Mp3Codec>> {
    return fail("set bitrate: BadBRate");
  };
  EXPECT_FALSE(EncoderStream::open(sinks({a(), b()}), broken));
  EXPECT_FALSE(fs::exists(a()));
  EXPECT_FALSE(fs::exists(b()));
  EXPECT_TRUE(logs.contains("mp3-encoder: LAME init failed: set bitrate: BadBRate"));
  EXPECT_FALSE(EncoderStream::open({}, fake_codec())); // no sinks, no stream
}

// A codec whose stream opens with a 4-byte placeholder, replaced once flushed.
struct TaggingCodec final : Mp3Codec {
  bool started = false;
  int encode(std::span<const float> samples, std::vector<std::uint8_t>& out) override {
    // The placeholder comes ahead of the first samples and is left out of the returned count. The
    // stream goes by the size of the byte vector and uses the count only to spot a negative code.
    if (!started) out.insert(out.end(), 4, 0x00);
    started = true;
    out.insert(out.end(), samples.size(), 0xAB);
    return static_cast<int>(samples.size());
  }
  int flush(std::vector<std::uint8_t>& out) override {
    out.insert(out.end(), 5, 0xCD);
    return 5;
  }
  // 0 until the first encode, so a stream that asked too early would leave the placeholder in
  // plain files.
  std::size_t tag_frame_size() const override { return started ? 4 : 0; }
  std::vector<std::uint8_t> tag_frame() const override { return {'T', 'A', 'G', '!'}; }
};

TEST_F(StreamFixture, TaggedFilesGetTheTagFramePlainFilesTheBareStream) {
  auto tagged = EncoderSink::create(a(), SinkLayout::Tagged);
  auto plain = EncoderSink::create(b(), SinkLayout::Plain);
  ASSERT_TRUE(tagged && plain);
  std::vector<EncoderSink> both;
  both.push_back(std::move(*tagged));
  both.push_back(std::move(*plain));
  auto stream = EncoderStream::open(std::move(both), []() -> Result<std::unique_ptr<Mp3Codec>> {
    return std::make_unique<TaggingCodec>();
  });
  ASSERT_TRUE(stream);
  stream->feed(std::vector<float>(1000, 0.1f));
  stream->feed(std::vector<float>(10000, 0.1f)); // past the write buffer
  stream->finish();
  const std::string body = std::string(11000, '\xAB') + std::string(5, '\xCD');
  EXPECT_EQ(vorma::testing::read_file(a()), "TAG!" + body);
  EXPECT_EQ(vorma::testing::read_file(b()), body);
}

// 288-byte frames of MPEG-2 Layer III, 64 kbit/s, 16 kHz, mono.
void expect_plain_frames(const std::string& bytes) {
  // 64 kbit/s is 8000 bytes a second and a frame holds 576 samples, 36 ms at 16 kHz, hence 288
  // bytes. Whole frames also keep the header reads below inside the string.
  ASSERT_EQ(bytes.size() % 288, 0u);
  for (std::size_t at = 0; at < bytes.size(); at += 288) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0xFFu) << at;
    ASSERT_EQ(static_cast<unsigned char>(bytes[at + 1]), 0xF3u) << at;
    ASSERT_EQ(static_cast<unsigned char>(bytes[at + 2]) & 0xFCu, 0x88u) << at;
    ASSERT_EQ(static_cast<unsigned char>(bytes[at + 3]) & 0xC0u, 0xC0u) << at;
  }
}

TEST_F(StreamFixture, LameFilesKnowTheirExactLengthWhileTheDataStreamStaysPlain) {
  auto mixed = EncoderSink::create(a(), SinkLayout::Tagged);
  auto data = EncoderSink::create(b(), SinkLayout::Plain);
  ASSERT_TRUE(mixed && data);
  std::vector<EncoderSink> both;
  both.push_back(std::move(*mixed));
  both.push_back(std::move(*data));
  auto stream = EncoderStream::open(std::move(both), lame_codec_opener());
  ASSERT_TRUE(stream);
  std::vector<float> tone(3 * 16000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 300.0f * i / 16000.0f);
  stream->feed(tone);
  stream->finish();

  // The data stream: bare frames, 8000 bytes per second, for readers that seek by bytes.
  const std::string plain = vorma::testing::read_file(b());
  // 48000 samples are 83.3 frames, so at least 84 frames, or 24192 bytes, are needed; the upper
  // bound below is 24000 + 1152.
  ASSERT_GE(plain.size(), 3u * 8000);
  expect_plain_frames(plain);
  EXPECT_EQ(plain.find("Xing"), std::string::npos);
  EXPECT_EQ(plain.find("Info"), std::string::npos);
  EXPECT_LE(plain.size(), 3u * 8000 + 4 * 288); // encoder delay and the last frame

  // The file: the same frames behind one Info frame, so its length is the
  // samples fed, not the frames' (which would add about 0.1 s per stretch).
  const std::string file = vorma::testing::read_file(a());
  ASSERT_EQ(file.size(), plain.size() + 288);
  expect_plain_frames(file);
  EXPECT_NE(file.substr(0, 288).find("Info"), std::string::npos);
  EXPECT_EQ(file.substr(288), plain);
  auto format = audio::probe_audio_file(a());
  ASSERT_TRUE(format) << format.error().message;
  EXPECT_NEAR(format->duration, 3.0, 0.001);
  auto decoded = audio::decode_audio_path(a());
  ASSERT_TRUE(decoded) << decoded.error().message;
  // An exact match means the decoder dropped the encoder's delay and padding. Whole frames would
  // give a multiple of 576, which 48000 is not.
  EXPECT_EQ(decoded->size(), tone.size());
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
