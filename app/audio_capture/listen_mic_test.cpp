#include "app/audio_capture/listen_mic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::audio::testing::fake_source;
using vorma::audio::testing::FakeAudioSystem;
using namespace std::chrono_literals;

std::vector<float> tone(std::size_t n, double hz, double rate, std::size_t offset = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(
        0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate));
  return out;
}

class ListenMicTest : public ::testing::Test {
protected:
  void SetUp() override {
    audio.inputs = {fake_source("usb-mic", "USB Mic", "microphone", "usb", 48000),
                    fake_source("wideband", "Wideband Headset", "headset", "bluetooth", 16000)};
    audio.default_source = "usb-mic";
  }
  // Delivers mono f32 samples to the stream opened last.
  void feed(const std::vector<float>& samples) {
    audio.last_request().on_data({reinterpret_cast<const std::byte*>(samples.data()),
                                  samples.size() * sizeof(float), false});
  }

  FakeAudioSystem audio;
  vorma::testing::LogCapture logs;
};

TEST(ListenChunkTest, TwentyMillisecondsRoundedHalfUpWithAFloor) {
  struct Case {
    std::uint32_t rate;
    std::size_t chunk;
  };
  for (const auto& c : {Case{48000, 960}, Case{44100, 882}, Case{16000, 320}, Case{22025, 441},
                        Case{22075, 442}, Case{2000, 64}, Case{3200, 64}, Case{3250, 65}})
    EXPECT_EQ(listen_chunk(c.rate), c.chunk) << c.rate;
}

TEST_F(ListenMicTest, SixteenKilohertzDevicePassesEverythingThrough) {
  auto capture = mic_asr_open(audio, std::string("Wideband Headset"), false);
  ASSERT_TRUE(capture) << capture_error_text(capture.error());
  EXPECT_TRUE(capture->passthrough());
  EXPECT_EQ(capture->chunk(), 320u);
  const auto samples = tone(5000, 440.0, 16000.0); // more than one scratch read
  feed(samples);
  std::vector<float> out = {9.0f};
  mic_asr_drain(&*capture, out);
  ASSERT_EQ(out.size(), 5001u);
  EXPECT_EQ(out[0], 9.0f);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin() + 1));
  feed({0.1f, 0.2f, 0.3f});
  mic_asr_drain_2(&*capture, out); // nothing held back, nothing zero-filled
  EXPECT_EQ(out.size(), 5004u);
}

TEST_F(ListenMicTest, PartialChunkWaitsUntilTheFinalFlushZeroFillsIt) {
  auto capture = mic_asr_open(audio, std::nullopt, false);
  ASSERT_TRUE(capture);
  EXPECT_FALSE(capture->passthrough());
  EXPECT_EQ(capture->chunk(), 960u);
  feed(tone(959, 1000.0, 48000.0));
  std::vector<float> out;
  mic_asr_drain(&*capture, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(capture->pending(), 959u);
  mic_asr_drain_2(&*capture, out);
  EXPECT_EQ(capture->pending(), 0u);
  // The zero-filled chunk's 20 ms at 16 kHz, the resampler's latency included.
  EXPECT_NEAR(static_cast<double>(out.size()), 320.0, 8.0);

  // Absent captures deliver nothing.
  std::optional<MicAsrCapture> none;
  mic_asr_drain(none, out);
  mic_asr_drain_2(none, out);
}

TEST_F(ListenMicTest, ResamplesATonePreservingItsFrequency) {
  auto capture = mic_asr_open(audio, std::nullopt, false);
  ASSERT_TRUE(capture);
  std::vector<float> out;
  // 1 s in odd-sized deliveries, drained between them.
  for (std::size_t sent = 0; sent < 48000; sent += 1234) {
    feed(tone(std::min<std::size_t>(1234, 48000 - sent), 1000.0, 48000.0, sent));
    mic_asr_drain(&*capture, out);
  }
  mic_asr_drain_2(&*capture, out);
  // A second's worth, less what the filter still holds.
  EXPECT_GT(out.size(), 15000u);
  EXPECT_LE(out.size(), 16320u);
  std::span<const float> tail(out.data() + 4000, 8000);
  EXPECT_GT(vorma::audio::testing::tone_power(tail, 1000.0, 16000.0), 0.05);
  EXPECT_LT(vorma::audio::testing::tone_power(tail, 1300.0, 16000.0), 0.001);
}

TEST_F(ListenMicTest, OpenErrorsReachTheCallerUnchanged) {
  auto strict = mic_asr_open(audio, std::string("gone"), true);
  ASSERT_FALSE(strict);
  EXPECT_EQ(capture_error_text(strict.error()), "No input device available");

  audio.fail_open = "busy";
  auto failed = mic_asr_open(audio, std::nullopt, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CaptureError::Kind::MicStart);
}

TEST_F(ListenMicTest, LostDeviceEventWaitsOnTheCapture) {
  auto capture = mic_asr_open(audio, std::nullopt, false);
  ASSERT_TRUE(capture);
  audio.last_request().on_failure(vorma::audio::StreamFailure::DeviceLost, "Entity killed");
  auto got = capture->events().try_receive();
  ASSERT_TRUE(got.event);
  EXPECT_EQ(got.event->kind, MicStreamEvent::Kind::DeviceLost);
}

TEST_F(ListenMicTest, ReopenUidFollowsWhatTheFirstOpenMatched) {
  struct Case {
    const char* what;
    std::optional<std::string> requested;
    std::optional<std::string> reopen;
  };
  const Case cases[] = {
      {"matched by name: its endpoint", std::string("USB Mic"), std::string("usb-mic")},
      {"matched by id", std::string("WIDEBAND"), std::string("wideband")},
      {"no request", std::nullopt, std::nullopt},
      {"unmatched, default taken", std::string("gone"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto capture = mic_asr_open(audio, c.requested, false);
    ASSERT_TRUE(capture) << c.what;
    EXPECT_EQ(reopen_uid_after_open(*capture, c.requested), c.reopen) << c.what;
  }
}

TEST_F(ListenMicTest, ReopenIsStrictAndClosesTheOldStreamFirst) {
  LiveEar ear;
  auto first = mic_asr_open(audio, std::string("USB Mic"), false);
  ASSERT_TRUE(first);
  ear.reopen_uid = reopen_uid_after_open(*first, std::string("USB Mic"));
  ear.capture = std::move(*first);
  ear.meter.total = 7;

  EXPECT_TRUE(mic_asr_live_ear(ear, audio));
  ASSERT_TRUE(ear.capture);
  EXPECT_EQ(ear.capture->endpoint_id(), "usb-mic");
  EXPECT_TRUE(logs.contains("[listen] microphone reopened in "));
  EXPECT_EQ(ear.meter.total, 7u);

  // The pinned device is unplugged: no fallback to the other microphone.
  std::erase_if(audio.inputs, [](const auto& d) { return d.id == "usb-mic"; });
  audio.default_source = "wideband";
  const std::size_t opens = audio.requests.size();
  EXPECT_FALSE(mic_asr_live_ear(ear, audio));
  EXPECT_FALSE(ear.capture);
  EXPECT_FALSE(audio.last_stream_alive());
  EXPECT_EQ(audio.requests.size(), opens);
  EXPECT_TRUE(logs.contains("[listen] mic restart failed: No input device available"));
  EXPECT_EQ(ear.reopen_uid, "usb-mic");

  // Without a reopen UID the current default is taken.
  ear.reopen_uid.reset();
  EXPECT_TRUE(mic_asr_live_ear(ear, audio));
  ASSERT_TRUE(ear.capture);
  EXPECT_EQ(ear.capture->endpoint_id(), "wideband");
  drop_live_ear(ear.capture);
  EXPECT_FALSE(audio.last_stream_alive());
}

TEST_F(ListenMicTest, MeterLogsTheFirstArrivalOnce) {
  const auto start = std::chrono::steady_clock::time_point(10s);
  CaptureMeter meter;
  meter.start = start;
  mic_asr_metered(meter, 0, start + 5ms);
  EXPECT_FALSE(meter.first);
  EXPECT_EQ(meter.total, 0u);
  EXPECT_FALSE(logs.contains("[listen] first mic samples"));

  mic_asr_metered(meter, 320, start + 42ms);
  mic_asr_metered(meter, 160, start + 63ms);
  EXPECT_EQ(meter.first, std::chrono::steady_clock::duration(42ms));
  EXPECT_EQ(meter.last, std::chrono::steady_clock::duration(63ms));
  EXPECT_EQ(meter.total, 480u);
  std::size_t firsts = 0;
  for (const auto& line : logs.lines())
    firsts +=
        line.message == "[listen] first mic samples +42ms" && line.target == "mic_asr::metered";
  EXPECT_EQ(firsts, 1u);
}

TEST(ListenTextTest, SendsTheTrimmedNewTextOnce) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t pos;
    std::size_t returned;
    std::vector<std::string> sent;
  };
  const std::string nbsp = "\xc2\xa0", ideographic = "\xe3\x80\x80";
  const Case cases[] = {
      {"nothing new", "hello", 5, 5, {}},
      {"position past the end", "hi", 9, 9, {}},
      {"new word between spaces", "so  hello ", 2, 10, {"hello"}},
      {"only white space", "so \t\n", 2, 5, {}},
      {"Unicode white space trimmed", "a" + nbsp + "wörld" + ideographic, 1, 12, {"wörld"}},
      {"inside a character: from the next one", "\xc3\xa9t\xc3\xa9", 1, 5, {"t\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> sent;
    const PreviewSender sender = [&](std::string text) {
      sent.push_back(std::move(text));
      return true;
    };
    EXPECT_EQ(listen_text_from(c.text, c.text.size(), c.pos, sender), c.returned) << c.what;
    EXPECT_EQ(sent, c.sent) << c.what;
  }
  // A receiver that has gone is no error.
  EXPECT_EQ(listen_text_from("a b", 3, 1, [](std::string) { return false; }), 3u);
}

// Against the test PulseAudio daemon.
TEST(ListenMicPulseTest, DrainsTheFedToneAtSixteenKilohertz) {
  auto env = vorma::audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
  auto pulse = vorma::audio::connect_pulse("vorma-tests");
  ASSERT_TRUE(pulse) << pulse.error().message;

  auto capture = mic_asr_open(**pulse, std::nullopt, false);
  ASSERT_TRUE(capture) << capture_error_text(capture.error());
  EXPECT_EQ(capture->endpoint_id(), env->mic_source);
  EXPECT_FALSE(capture->passthrough());
  vorma::audio::testing::TonePlayer player(env->mic_feed_sink, 1000.0);
  ASSERT_TRUE(player.running());

  CaptureMeter meter;
  meter.start = std::chrono::steady_clock::now();
  std::vector<float> samples;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // Skip the first second (the player starting), then keep half a second.
  while (samples.size() < 24000 && std::chrono::steady_clock::now() < deadline) {
    const std::size_t before = samples.size();
    mic_asr_drain(&*capture, samples);
    mic_asr_metered(meter, samples.size() - before);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(samples.size(), 24000u);
  EXPECT_EQ(meter.total, samples.size());
  std::span<const float> tail(samples.data() + 16000, 8000);
  EXPECT_GT(vorma::audio::testing::tone_power(tail, 1000.0, 16000.0), 0.01);
  EXPECT_LT(vorma::audio::testing::tone_power(tail, 1300.0, 16000.0), 0.001);
  EXPECT_FALSE(capture->events().try_receive().event);
}

} // namespace
} // namespace vorma::app::audio_capture
