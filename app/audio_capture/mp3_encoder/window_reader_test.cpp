/*
 * Encodes a known pattern of tone and silence with the real encoder, then reads windows back and
 * judges them by length and loudness, so a window cut from the wrong second shows. The fixture
 * writes a new file before each test, so no test depends on another.
 */
#include "app/audio_capture/mp3_encoder/window_reader.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/audio_capture/mp3_encoder/stream.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;

// An empty vector gives 0/0, a NaN, which fails the loud and the quiet comparison alike.
double rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float x : samples)
    sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// An audio.data as the session encoder writes it: six seconds, with a tone
// in the odd seconds and silence in the even ones.
struct DataFile : ::testing::Test {
  vorma::testing::TempFolder dir{"vorma-window"};
  // Declared after `dir`, whose path it needs: members are initialised in declaration order.
  fs::path file = dir.path() / "audio.data";
  void SetUp() override {
    auto sink = EncoderSink::create(file);
    ASSERT_TRUE(sink);
    std::vector<EncoderSink> sinks;
    sinks.push_back(std::move(*sink));
    auto stream = EncoderStream::open(std::move(sinks), lame_codec_opener());
    ASSERT_TRUE(stream);
    std::vector<float> samples(6 * 16000);
    // Integer division picks the second: sample 20000 is in second 1, which is odd and gets the
    // tone.
    for (std::size_t i = 0; i < samples.size(); ++i)
      if (i / 16000 % 2 == 1)
        samples[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / 16000.0f);
    stream->feed(samples);
    stream->finish();
  }
};

TEST_F(DataFile, AWindowIsFoundByItsByteOffset) {
  struct Case {
    double start, end;
    std::size_t samples;
    bool loud;
  } cases[] = {
      {0.0, 0.8, 12800, false}, {1.2, 1.8, 9600, true},    {2.2, 2.8, 9600, false},
      {3.1, 3.9, 12800, true},  {4.25, 4.75, 8000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    auto window = read_data_window(file, c.start, c.end);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), c.samples);
    // A sine of amplitude 0.5 has an RMS of about 0.35, well above 0.25.
    if (c.loud)
      EXPECT_GT(rms(*window), 0.25);
    else
      EXPECT_LT(rms(*window), 0.05);
  }
}

// NaN fails every ordered comparison, so a check for `end <= start` alone would not catch it.
TEST_F(DataFile, EmptyOrUnreadableWindowsGiveNothing) {
  struct Case {
    const char* name;
    double start, end;
  } cases[] = {
      {"negative start", -1.0, 1.0},
      {"empty", 2.0, 2.0},
      {"reversed", 3.0, 2.0},
      {"past the end", 60.0, 61.0},
      {"not a number", std::nan(""), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(read_data_window(file, c.start, c.end));
  }
  EXPECT_FALSE(read_data_window(dir.path() / "missing.data", 0.0, 1.0));
}

// About half a second, 8000 samples, is left after 5.5 s of the 40000 asked for; the bounds are
// loose because MP3 coding pads the stream.
TEST_F(DataFile, AWindowRunningPastTheEndIsShortened) {
  auto window = read_data_window(file, 5.5, 8.0);
  ASSERT_TRUE(window);
  EXPECT_GT(window->size(), 4000u);
  EXPECT_LT(window->size(), 40000u);
}

// At 8000 bytes a second the junk spans 2.5 s, so the window lies inside it and the failure comes
// from decoding, not from the file's end.
TEST_F(DataFile, AnUndecodableFileIsLogged) {
  vorma::testing::LogCapture logs;
  const fs::path junk = dir.path() / "junk.data";
  vorma::testing::write_file(junk, std::string(20000, '\0'));
  EXPECT_FALSE(read_data_window(junk, 0.5, 1.0));
  EXPECT_TRUE(logs.contains("voiceref: window decode of " + junk.string() + " failed: "));
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
