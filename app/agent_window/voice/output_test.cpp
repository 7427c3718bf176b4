/*
 * Drives the default output opener against a fake audio system whose device takes samples only
 * when a test pulls them, and a clock that moves only when the output sleeps or a test advances
 * it. Pacing and finishing can therefore be checked as exact lists of sleeps, with no real
 * waiting. Most tests open an output through the fixture, queue a ramp, pull frames and compare
 * the pair that heard() returns. The last test pushes a tone through a real PulseAudio server
 * instead and is skipped when there is none.
 */
#include "app/agent_window/voice/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/audio_system.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/audio/testing/sink_recording.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::agent_window {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Compared with the whole logged message, so a change of wording in the output has to be repeated
// here.
constexpr std::string_view kNoBufferWarning =
    "agent voice: the output device did not report a buffer size, so what it holds cannot be "
    "discounted from what was heard";

// A clock that moves only when the output sleeps (or the test says so); each
// sleep is recorded and may let the device take samples meanwhile.
struct FakeClock {
  Clock::time_point now{std::chrono::hours(1)};
  std::vector<microseconds> sleeps;
  // Runs after the time has moved on and stands for what the device takes meanwhile; left empty,
  // the device stalls.
  std::function<void()> during_sleep;

  VoiceClock clock() {
    // Both functions point back at this object, so it must stay in place and outlive the outputs
    // opened with it; the fixture's member outlives the outputs local to a test body.
    return {[this] { return now; },
            [this](microseconds span) {
              sleeps.push_back(span);
              now += span;
              if (during_sleep) during_sleep();
            }};
  }
  microseconds slept() const {
    return std::accumulate(sleeps.begin(), sleeps.end(), microseconds{0});
  }
};

// The values repeat every 100 samples, from `from` up to `from` + 0.099. With the two starts used
// here, 0.25 and -0.5, no sample is zero, so queued audio can't be confused with the silence of an
// empty queue.
std::vector<float> ramp(std::size_t count, float from = 0.25f) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = from + static_cast<float>(i % 100) / 1000.0f;
  return samples;
}

class VoiceOutputTest : public ::testing::Test {
protected:
  VoiceOutputTest() {
    audio::DeviceInfo speakers;
    speakers.id = "speakers";
    audio->outputs.push_back(speakers);
    audio->default_sink = "speakers";
    // A device of 480 frames at 48 kHz: 240 samples of a 24 kHz voice.
    audio->playback_buffer = audio::PlaybackBuffer{480, 48000};
  }

  // Uses EXPECT and a null return because gtest's ASSERT macros need a function returning void;
  // each caller must assert on the pointer. Every output opened here shares the fixture's one stop
  // flag.
  std::unique_ptr<VoiceOutput> open(std::uint32_t rate = 24000) {
    auto opened = default_output_opener(audio, time.clock())(rate, stop);
    EXPECT_TRUE(opened) << opened.error().message;
    return opened ? std::move(*opened) : nullptr;
  }
  // Pulls from the first playback opened in the test; a second output is reached with index 1.
  std::vector<float> device_takes(std::size_t frames) { return audio->pull(0, frames); }

  std::shared_ptr<audio::testing::FakeAudioSystem> audio =
      std::make_shared<audio::testing::FakeAudioSystem>();
  FakeClock time;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(VoiceOutputTest, OpensAStartedMonoStreamOnTheDefaultOutputOrSaysWhyNot) {
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_EQ(audio->playback_count(), 1u);
  EXPECT_TRUE(audio->playbacks[0]->started);
  EXPECT_EQ(audio->playbacks[0]->device_id, "speakers");
  EXPECT_EQ(audio->playbacks[0]->request.spec,
            (audio::SampleSpec{audio::SampleFormat::F32, 24000, 1}));

  auto no_rate = default_output_opener(audio, time.clock())(0, stop);
  ASSERT_FALSE(no_rate);
  EXPECT_EQ(no_rate.error().message, kNoSampleRate);
  // The count still being 1 shows that a zero rate is refused before the device is touched.
  EXPECT_EQ(audio->playback_count(), 1u) << "no device is opened without a rate";

  audio->fail_playback_open = "busy";
  auto refused = default_output_opener(audio, time.clock())(24000, stop);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to open the audio output: busy");
}

TEST_F(VoiceOutputTest, TheDeviceTakesTheQueuedSamplesInOrderAndSilenceWhenNoneWait) {
  auto output = open();
  ASSERT_TRUE(output);
  // Nothing is queued yet, so the 300 frames come back as zeros and leave the played count alone.
  EXPECT_EQ(device_takes(300), std::vector<float>(300, 0.0f));
  EXPECT_EQ(output->heard().second, 0u) << "silence is not counted as played";

  const auto first = ramp(100);
  const auto second = ramp(150, -0.5f);
  ASSERT_TRUE(output->say_text(first, false));
  ASSERT_TRUE(output->say_text(second, false));
  // Asks for 400 frames while 100 + 150 are queued: the last 150 must be silence, and played must
  // end at 250.
  const std::vector<float> taken = device_takes(400);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), taken.begin()));
  EXPECT_TRUE(std::equal(second.begin(), second.end(), taken.begin() + 100));
  EXPECT_TRUE(std::all_of(taken.begin() + 250, taken.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(output->heard().second, 250u);
}

TEST_F(VoiceOutputTest, HeardDiscountsWhatTheDeviceBufferHolds) {
  vorma::testing::LogCapture logs;
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->say_text(ramp(1000), false));
  device_takes(400);
  // The buffer holds 480 / 48000 s = 10 ms, which is 240 samples at 24 kHz, so 400 taken means 400
  // - 240 = 160 heard.
  EXPECT_EQ(output->heard(), std::make_pair(std::uint64_t{160}, std::uint64_t{400}));
  device_takes(600);
  EXPECT_EQ(output->heard(), std::make_pair(std::uint64_t{760}, std::uint64_t{1000}));
  EXPECT_FALSE(logs.contains(kNoBufferWarning));

  // All 1000 samples are gone by now, so these frames are silence and must not raise the count.
  device_takes(100);
  EXPECT_EQ(output->heard().second, 1000u) << "played never passes what was sent";
}

TEST_F(VoiceOutputTest, WithoutABufferSizeHeardIsPlayedAndEachOutputWarnsOnce) {
  // Must come before the opening, where the output learns whether the device has a buffer size.
  audio->playback_buffer.reset();
  vorma::testing::LogCapture logs;
  auto first = open();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->say_text(ramp(500), false));
  device_takes(200);
  EXPECT_EQ(first->heard(), std::make_pair(std::uint64_t{200}, std::uint64_t{200}));
  // This output is opened and never used, so its warning has to come from the opening itself.
  auto second = open();
  ASSERT_TRUE(second);
  std::size_t warnings = 0;
  for (const auto& line : logs.lines())
    if (line.message == kNoBufferWarning && line.level == log::Level::Warn) ++warnings;
  EXPECT_EQ(warnings, 2u);
}

TEST_F(VoiceOutputTest, TheProducerStaysAtMostTheLeadAheadOfPlayback) {
  auto output = open();
  ASSERT_TRUE(output);
  // One second of audio at once: the producer waits all but the lead.
  ASSERT_TRUE(output->say_text(ramp(24000), false));
  // 24000 samples last 1000 ms; less the 240 ms lead, that leaves one sleep of 760 ms.
  EXPECT_EQ(time.sleeps, std::vector<microseconds>{microseconds(760'000)});
  // A tenth of a second more, right away: a tenth of a second more waiting.
  ASSERT_TRUE(output->say_text(ramp(2400), false));
  // The lead is already used up, so the whole 100 ms of the new block is waited for.
  EXPECT_EQ(time.sleeps.back(), microseconds(100'000));
  // Short blocks within the lead pass at once.
  auto fresh = open();
  // The clock is shared by both outputs, so the sleeps of the first are dropped before the second
  // is measured.
  time.sleeps.clear();
  // Two blocks make 200 ms, which stays under the 240 ms lead, so neither may sleep.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(fresh->say_text(ramp(2400), false));
  EXPECT_TRUE(time.sleeps.empty());
}

TEST_F(VoiceOutputTest, AfterAPauseTheProducerIsPacedFromNowNotFromBefore) {
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->say_text(ramp(2400), false));
  // The 100 ms sent before has long run out when these two seconds are over, so the next block is
  // paced like a first one: 1000 - 240 = 760 ms.
  time.now += std::chrono::seconds(2); // the synthesizer stalled
  ASSERT_TRUE(output->say_text(ramp(24000), false));
  // Had the clock stayed anchored two seconds back, the second of audio
  // would go through unpaced and the producer would run far ahead.
  EXPECT_EQ(time.sleeps, std::vector<microseconds>{microseconds(760'000)});
}

TEST_F(VoiceOutputTest, FinishingWaitsForTheDeviceThenForItsBuffer) {
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->say_text(ramp(1000), false));
  // 240 samples per 10 ms poll is the real pace of a 24 kHz voice: 240, 480, 720, 960, then 1000
  // taken after the fifth poll.
  time.during_sleep = [this] { device_takes(240); };
  EXPECT_TRUE(output->say_text({}, true));
  // Five polls until all 1000 samples were taken, then the 10 ms the buffer holds.
  EXPECT_EQ(time.sleeps, std::vector<microseconds>(6, microseconds(10'000)));
  // The sixth sleep pulls only silence. Heard still leaves out the buffer's 240 samples after that
  // wait, since it is reckoned from the samples taken and the buffer size.
  EXPECT_EQ(output->heard(), std::make_pair(std::uint64_t{760}, std::uint64_t{1000}));
}

TEST_F(VoiceOutputTest, FinishingEndsAtTheDeadlineWhenTheDeviceStalls) {
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->say_text(ramp(2400), false));
  // No hook is set, so the device never takes a sample; reaching the deadline still counts as a
  // finish and returns true.
  EXPECT_TRUE(output->say_text({}, true));
  // 100 ms of audio plus the 240 ms lead, polled every 10 ms; no buffer wait.
  EXPECT_EQ(time.slept(), microseconds(340'000));
  EXPECT_TRUE(std::all_of(time.sleeps.begin(), time.sleeps.end(),
                          [](microseconds s) { return s == microseconds(10'000); }));
}

TEST_F(VoiceOutputTest, FinishingWithTheStopFlagRaisedWaitsOnlyForTheBuffer) {
  auto output = open();
  ASSERT_TRUE(output);
  ASSERT_TRUE(output->say_text(ramp(2400), false));
  // Raised from outside rather than through stop(): the finish skips the polling although 2400
  // samples still wait, sleeps the buffer's 10 ms once and returns true.
  stop->store(true);
  EXPECT_TRUE(output->is_stopped());
  EXPECT_TRUE(output->say_text({}, true));
  EXPECT_EQ(time.sleeps, std::vector<microseconds>{microseconds(10'000)});
}

TEST_F(VoiceOutputTest, SamplesGivenWithTheFinishArePlayedToo) {
  auto output = open();
  ASSERT_TRUE(output);
  // The first poll takes 500 samples and the second the remaining 200, so the block given with the
  // finish must have been queued before the waiting began.
  time.during_sleep = [this] { device_takes(500); };
  EXPECT_TRUE(output->say_text(ramp(700), true));
  EXPECT_EQ(output->heard().second, 700u);
}

TEST_F(VoiceOutputTest, NothingMoreIsSaidAfterAFinishOrAStop) {
  auto finished = open();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(finished->say_text({}, true));
  EXPECT_FALSE(finished->say_text(ramp(10), false));
  EXPECT_FALSE(finished->say_text({}, true));
  EXPECT_TRUE(finished->say_text({}, false)) << "an empty block is no request at all";

  auto stopped = open();
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(stopped->say_text(ramp(1000), false));
  // Index 1, because `finished` opened playback 0.
  audio->pull(1, 100);
  stopped->stop();
  EXPECT_TRUE(stopped->is_stopped());
  EXPECT_FALSE(audio->playback_alive(1)) << "the stream closes, so the sound ceases at once";
  EXPECT_FALSE(stopped->say_text(ramp(10), false));
  EXPECT_FALSE(stopped->say_text({}, true));
  // The count outlives the closed stream: 100 samples were taken before the stop, and the other
  // 900 are dropped without being counted.
  EXPECT_EQ(stopped->heard().second, 100u);
}

TEST_F(VoiceOutputTest, AnEmptyBlockChangesNothing) {
  auto output = open();
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->say_text({}, false));
  EXPECT_TRUE(time.sleeps.empty());
  EXPECT_EQ(device_takes(50), std::vector<float>(50, 0.0f));
  EXPECT_EQ(output->heard().second, 0u);
}

TEST_F(VoiceOutputTest, AFailedDeviceRefusesFurtherSamples) {
  auto output = open();
  ASSERT_TRUE(output);
  // The failure arrives between calls, so the next say_text is where the producer learns of it.
  ASSERT_TRUE(audio->fail_playback(0, audio::StreamFailure::DeviceLost, "gone"));
  EXPECT_FALSE(output->say_text(ramp(100), false));
  EXPECT_EQ(device_takes(100), std::vector<float>(100, 0.0f)) << "the refused block is dropped";
  EXPECT_EQ(output->heard().second, 0u);
}

TEST(HeardCheckTest, AnswersYesUntilACheckIsInstalledThenTheChecksAnswer) {
  HeardCheck check;
  EXPECT_TRUE(check.recogniser_would_hear());
  bool capturing = false;
  // Captures by reference, so flipping `capturing` below shows that the check is asked anew on
  // each call and its answer is not kept.
  check.set([&] { return capturing; });
  EXPECT_FALSE(check.recogniser_would_hear());
  capturing = true;
  EXPECT_TRUE(check.recogniser_would_hear());
}

TEST(VoiceOutputPulseTest, ATonePushedThroughTheDefaultOutputIsHeardOnTheSink) {
  auto env = audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
  auto system = audio::connect_pulse("vorma-tests");
  ASSERT_TRUE(system) << system.error().message;
  constexpr std::uint32_t kRate = 24000;

  // Records the sink's monitor at the voice's own rate, so recorded and sent samples can be
  // counted in the same unit. It starts before the output opens so that nothing of the tone is
  // missed.
  auto recording =
      audio::testing::SinkRecording::start(**system, env->system_sink + ".monitor", kRate);
  ASSERT_TRUE(recording) << recording.error().message;

  auto output = default_output_opener(*system)(kRate, std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(output) << output.error().message;
  // Marks where the recording stood when the output opened; the length to wait for and the tone
  // search both start here.
  const std::size_t before = (*recording)->size();
  // A fresh sink of the test server may take a while to start taking
  // samples: silence first, until it does.
  std::size_t sent = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each round sends 480 samples, 20 ms at 24 kHz, and sleeps as long in real time. The ten second
  // limit keeps a sink that never starts from hanging the test.
  while ((*output)->heard().second == 0 && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE((*output)->say_text(std::vector<float>(480, 0.0f), false));
    // The silence counts as sent too, because played is compared with the full total below.
    sent += 480;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT((*output)->heard().second, 0u) << "the sink never took a sample";
  // Half a second of a 440 Hz tone in blocks the size a synthesizer gives.
  constexpr std::size_t kBlock = 1920;
  for (int block = 0; block < 6; ++block, sent += kBlock) {
    std::vector<float> samples(kBlock);
    // The offset carries the sine's phase from block to block; restarting it at zero would put
    // jumps at the joins and spread energy to other frequencies. Six blocks of 1920 make 11520
    // samples, 0.48 s.
    const std::size_t at = block * kBlock;
    for (std::size_t i = 0; i < kBlock; ++i)
      samples[i] =
          0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * (at + i) / kRate));
    ASSERT_TRUE((*output)->say_text(samples, false));
  }
  // Returns once the queue has been taken or the deadline has passed; the equality below holds
  // only in the first case.
  ASSERT_TRUE((*output)->say_text({}, true));
  const auto [heard, played] = (*output)->heard();
  EXPECT_EQ(played, sent);
  EXPECT_LT(heard, played) << "the stream reports its buffer, so heard is discounted";
  // Half a second beyond what was sent leaves room for the delay between playback and the monitor.
  const std::size_t wanted = before + sent + kRate / 2;
  ASSERT_GE((*recording)->wait_for(wanted), wanted);
  output->reset();
  (*recording)->stop();

  const std::vector<float> all = (*recording)->samples();
  const auto [best, other] = audio::testing::loudest_tone(all, before, 440.0, kRate);
  EXPECT_GT(best, 0.005);
  // Checks purity as well as presence: whatever else was found must stay below a hundredth of the
  // 440 Hz tone.
  EXPECT_LT(other, best / 100.0);
}

} // namespace
} // namespace vorma::app::agent_window
