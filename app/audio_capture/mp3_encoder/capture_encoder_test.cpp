// A live capture on the test PulseAudio daemon of scripts/test with the real
// session encoder in place of the fake writer: what it leaves in the working
// folder must decode to the length of the recording.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/audio_capture/capture_session.h"
#include "app/audio_capture/mp3_encoder/encoder.h"
#include "app/audio_capture/mp3_encoder/window_reader.h"
#include "app/audio_capture/testing/fake_capture_engine.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/clock.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/temp_dir.h"

// After the capture headers: they name the platform's `audio` namespace
// unqualified, which the application's own `audio` namespace would hide.
#include "app/audio/codec.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vorma::audio::testing::PulseTestEnv;
using vorma::audio::testing::TonePlayer;

class CaptureWithEncoder : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = PulseTestEnv::find();
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    auto connected = vorma::audio::connect_pulse("vorma-encoder-tests");
    ASSERT_TRUE(connected) << connected.error().message;
    env = *found;
    host = std::make_shared<testing::FakeCaptureHost>(*connected, dir.path() / "audio");
    engine.host = host;
    engine.lanes = {sink, nullptr, nullptr};
    engine.metrics = std::make_shared<metrics::SessionMetrics>();
    engine.start_mp3 = mp3_encoder_starter();
    engine.read_samples = sample_window_reader();
  }
  void TearDown() override { stop_engine_capture(engine); }

  fs::path session_dir() const { return dir.path() / "audio" / kActiveSessionDir; }

  PulseTestEnv env;
  vorma::testing::TempFolder dir{"vorma-capture-mp3"};
  std::shared_ptr<testing::FakeCaptureHost> host;
  std::shared_ptr<testing::FakeLaneSink> sink = std::make_shared<testing::FakeLaneSink>();
  CaptureEngine engine;
};

TEST_F(CaptureWithEncoder, AStoppedSessionLeavesFilesOfTheRecordedLength) {
  CaptureStartOptions options;
  options.record_audio = true;
  options.split_tracks = true;
  options.start_stamp = unbiased_interrupt_time();
  ASSERT_TRUE(start_capture(engine, options));
  auto session = live_session(engine);
  ASSERT_TRUE(session);
  TonePlayer tone(env.mic_feed_sink, 440.0);
  ASSERT_TRUE(tone.running());
  ASSERT_TRUE(sink->wait_for_blocks(Lane::Mic, 300, 20s));
  ASSERT_TRUE(sink->wait_for_blocks(Lane::System, 300, 20s));

  // A read-back during the session flushes the encoder and decodes audio.data.
  auto window = read_capture_window(engine, 0.5, 1.0);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->size(), 8000u);

  const auto seconds_since_start = [&] {
    return static_cast<double>(unbiased_interrupt_time() - options.start_stamp) / 1e7;
  };
  const double stopping = seconds_since_start();
  stop_engine_capture(engine);
  const double stopped = seconds_since_start();

  std::size_t mixed_length = 0;
  for (std::string_view name : {"audio.mp3", "audio.data", "audio.mic.mp3", "audio.system.mp3"}) {
    SCOPED_TRACE(name);
    const fs::path file = session_dir() / name;
    ASSERT_TRUE(fs::exists(file));
    const std::string bytes = vorma::testing::read_file(file);
    auto decoded = audio::decode_audio_file(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "mp3");
    ASSERT_TRUE(decoded) << decoded.error().message;
    if (mixed_length == 0) mixed_length = decoded->size();
    // Every stream holds the whole timeline. The MP3 files' Info frame trims
    // LAME's delay and padding; the bare audio.data decodes with them.
    if (name == "audio.data") {
      EXPECT_GE(decoded->size(), mixed_length);
      EXPECT_LE(decoded->size(), mixed_length + 3 * 576);
    } else {
      EXPECT_EQ(decoded->size(), mixed_length);
    }
    const double seconds = static_cast<double>(decoded->size()) / 16000.0;
    // The timeline ends with the last block before the stop; the codec adds
    // its delay and rounds up to whole frames.
    EXPECT_GT(seconds, stopping - 0.3);
    EXPECT_LT(seconds, stopped + 0.3);
  }
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
