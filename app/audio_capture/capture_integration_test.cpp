// The whole capture path against the test PulseAudio daemon that scripts/test
// starts (tests/services/start-pulse.sh): real loop-back and microphone
// streams, the real echo canceller, the real PCM senders, fake engine lanes.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/audio_capture/backend_restart.h"
#include "app/audio_capture/capture_session.h"
#include "app/audio_capture/testing/fake_capture_engine.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/clock.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_capture {
namespace {

using namespace std::chrono_literals;
using testing::FakeCaptureHost;
using testing::FakeDictationTap;
using testing::FakeLaneSink;
using testing::FakeMp3Writer;
using testing::FakeMuteGate;
using testing::LaneBlock;
using vorma::audio::testing::PulseTestEnv;
using vorma::audio::testing::tone_power;
using vorma::audio::testing::TonePlayer;

// Runs pactl with `args`; its standard output, or nothing on failure.
std::optional<std::string> pactl(std::vector<std::string> args) {
  // Built before the fork: the child only calls async-signal-safe functions.
  std::string program = "pactl";
  // The pointers reach straight into the buffers of program and args. Taking args by value gives
  // the function its own writable strings, which stay put until the child has called execvp.
  std::vector<char*> argv{program.data()};
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp("pactl", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its own write end by now, so read returns 0 once the child's side is
  // gone. Draining the pipe before waitpid matters too: a child with much output would otherwise
  // block on a full pipe and not exit.
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed execvp ends the child with 127 and so comes out as nothing, just like an error from
  // pactl or death by a signal.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Counts from in blocks, not samples, so a lane size noted earlier can be passed as it is. With
// from at or past the end the result is empty.
std::vector<float> joined(const std::vector<LaneBlock>& blocks, std::size_t from = 0) {
  std::vector<float> out;
  for (std::size_t i = from; i < blocks.size(); ++i)
    out.insert(out.end(), blocks[i].samples.begin(), blocks[i].samples.end());
  return out;
}

// Runs a real backend between fakes: the tests drive it through engine and then read what arrived
// from sink, tap, mp3 and host. The fakes are shared pointers, so they stay readable after the
// capture has stopped.
class CaptureIntegration : public ::testing::Test {
protected:
  void SetUp() override {
    auto found = PulseTestEnv::find();
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    auto connected = vorma::audio::connect_pulse("vorma-capture-tests");
    ASSERT_TRUE(connected) << connected.error().message;
    env = *found;
    host = std::make_shared<FakeCaptureHost>(*connected, dir.path() / "audio");
    engine.host = host;
    engine.lanes = {sink, gate, tap};
    engine.metrics = std::make_shared<metrics::SessionMetrics>();
    // The stamp and paths are ignored and the fixture's own fake is returned, so the tests can
    // compare the blocks it got with those of the engine lanes.
    engine.start_mp3 = [this](std::uint64_t, const Mp3Paths&) -> std::shared_ptr<Mp3Writer> {
      return mp3;
    };
  }
  // Also stops the capture when a failed assertion left a test early. After a test that stopped it
  // itself the slot is empty and this returns at once.
  void TearDown() override { stop_engine_capture(engine); }

  // Gives null when the start was refused, so callers must check the result. EXPECT is used
  // because the ASSERT macros cannot return from a function with a result.
  std::shared_ptr<CaptureSession> start(CaptureStartOptions options = {}) {
    Status started = start_capture(engine, options);
    EXPECT_TRUE(started) << started.error().message;
    return live_session(engine);
  }
  // Waits (bounded) until the lane has `count` more blocks than now.
  bool wait_more(Lane lane, std::size_t count) {
    // The target is relative to the blocks already received: with 40 present and a count of 100 it
    // waits for 140. A block is 10 ms, so 100 blocks take about a second.
    return sink->wait_for_blocks(lane, sink->lane(lane).size() + count, 20s);
  }

  PulseTestEnv env;
  vorma::testing::TempFolder dir{"vorma-capture-it"};
  std::shared_ptr<FakeCaptureHost> host;
  std::shared_ptr<FakeLaneSink> sink = std::make_shared<FakeLaneSink>();
  std::shared_ptr<FakeMuteGate> gate = std::make_shared<FakeMuteGate>();
  std::shared_ptr<FakeDictationTap> tap = std::make_shared<FakeDictationTap>();
  std::shared_ptr<FakeMp3Writer> mp3 = std::make_shared<FakeMp3Writer>();
  CaptureEngine engine;
};

// Checks that stopping drains the path: what the session counted, what the engine lane got and
// what the writer got must agree.
TEST_F(CaptureIntegration, StopDeliversEveryCountedFrameToLanesAndWriter) {
  auto session = start();
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->has_microphone.load());
  EXPECT_EQ(session->description().endpoint_id, env.mic_source);
  TonePlayer tone(env.mic_feed_sink, 1000.0);
  ASSERT_TRUE(tone.running());
  ASSERT_TRUE(wait_more(Lane::Mic, 100));
  ASSERT_TRUE(wait_more(Lane::System, 100));
  // The stop joins the senders, so the counters and fakes no longer change below. The local
  // session pointer keeps the counters alive although the engine's slot is now empty.
  stop_engine_capture(engine);

  for (Lane lane : {Lane::Mic, Lane::System}) {
    SCOPED_TRACE(lane_name(lane));
    const std::uint64_t counted =
        (lane == Lane::Mic ? session->mic_samples : session->system_samples)->load();
    // The session counts samples while the fake stores blocks, hence the factor: 100 blocks of 160
    // samples must match a count of 16000.
    EXPECT_EQ(sink->lane(lane).size() * kAecFrameSamples, counted);
    EXPECT_EQ(mp3->lane(lane).size(), sink->lane(lane).size());
  }
  EXPECT_TRUE(mp3->finished.load());
  // Frame times grow along each lane.
  auto mic = sink->lane(Lane::Mic);
  for (std::size_t i = 1; i < mic.size(); ++i)
    ASSERT_GE(mic[i].frame_time, mic[i - 1].frame_time);
}

TEST_F(CaptureIntegration, MuteZeroesEngineAndWriterWhileDictationHearsLiveAudio) {
  ASSERT_TRUE(start());
  TonePlayer tone(env.mic_feed_sink, 1000.0);
  ASSERT_TRUE(wait_more(Lane::Mic, 150)); // the tone is flowing
  // The mute instant is compared with the frames' capture times, so blocks captured earlier may
  // still arrive unmuted after this call.
  gate->mute(Lane::Mic, unbiased_interrupt_time());
  ASSERT_TRUE(wait_more(Lane::Mic, 150));
  stop_engine_capture(engine);

  auto lane = sink->lane(Lane::Mic);
  auto written = mp3->lane(Lane::Mic);
  const std::uint64_t muted_from = *gate->mic_muted_from;
  std::size_t muted = 0;
  double live_energy = 0;
  for (std::size_t i = 0; i < lane.size(); ++i) {
    // Selects by capture time, not by arrival, which leaves out blocks that were still on their
    // way when the mute began.
    if (lane[i].frame_time < muted_from) continue;
    ++muted;
    for (float v : lane[i].samples)
      ASSERT_EQ(v, 0.0f);
    for (float v : written[i].samples)
      ASSERT_EQ(v, 0.0f);
    // The same index is used for lane, writer and tap, which relies on each microphone block
    // reaching the three of them in the same order.
    for (float v : tap->blocks[i])
      live_energy += double(v) * v;
  }
  // At least 150 blocks arrived after the mute call; demanding 100 leaves room for 50 captured
  // before it.
  EXPECT_GE(muted, 100u);
  // This is the mean square per sample. The limit of 0.001 equals an RMS level of about 0.03, well
  // above silence.
  EXPECT_GT(live_energy / (muted * kAecFrameSamples), 1e-3) << "the dictation tap heard nothing";
}

TEST_F(CaptureIntegration, MicrophoneSwitchWithGenerationChecks) {
  auto session = start();
  ASSERT_TRUE(session);
  // The second argument is the generation the caller believes is current. The switch succeeds at 0
  // and raises it to 1, so the identical request below must be refused as stale.
  auto switched = restart_backend(*session, RestartRequest::switch_mic(env.mic_source, 0));
  ASSERT_TRUE(switched) << switched.error().display();
  EXPECT_FALSE(switched->rolled_back);
  EXPECT_EQ(switched->description.opened_mic_id, env.mic_source);
  EXPECT_EQ(session->generation.load(), 1u);
  auto stale = restart_backend(*session, RestartRequest::switch_mic(env.mic_source, 0));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, RestartError::Kind::Stale);
  // Audio flows again on the new backend.
  TonePlayer tone(env.mic_feed_sink, 1000.0);
  ASSERT_TRUE(wait_more(Lane::Mic, 100));
  EXPECT_TRUE(host->events_of("error").empty());
}

TEST_F(CaptureIntegration, LossAndReturnOfTheSavedOutput) {
  // The process id keeps two test runs on one sound server from using the same sink name.
  const std::string name = "vorma_test_extra_" + std::to_string(::getpid());
  auto load = [&] {
    return pactl(
        {"load-module", "module-null-sink", "sink_name=" + name, "rate=48000", "channels=2"});
  };
  auto module = load();
  ASSERT_TRUE(module) << "could not add a test output";
  CaptureStartOptions options;
  options.saved_output = name;
  auto session = start(options);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->output_in_use(), name);
  EXPECT_TRUE(host->events_of("healthWarning").empty());

  // pactl prints the new module's index and a newline, and only the part before the newline is
  // passed back: "23\n" becomes "23".
  ASSERT_TRUE(pactl({"unload-module", std::string(module->substr(0, module->find('\n')))}));
  // The loop-back reopens on the default output and tells the hook.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The loop-back notices the loss on its own thread, so the test polls, for at most 20 seconds.
  while (session->output_in_use() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(session->output_in_use());
  {
    std::lock_guard lock(host->mutex);
    // The last hook call must be false, meaning that the capture left the saved output.
    ASSERT_FALSE(host->hook_calls.empty());
    EXPECT_FALSE(host->hook_calls.back());
  }
  ASSERT_TRUE(wait_more(Lane::System, 50)) << "system audio stopped after the output went away";

  // The reloaded sink has a new module index, so module is overwritten for the unload at the end.
  module = load();
  ASSERT_TRUE(module);
  ASSERT_TRUE(switch_capture_device(*session, std::nullopt, name));
  EXPECT_EQ(session->output_in_use(), name);
  ASSERT_TRUE(wait_more(Lane::System, 50));
  stop_engine_capture(engine);
  (void)pactl({"unload-module", std::string(module->substr(0, module->find('\n')))});
}

TEST_F(CaptureIntegration, SystemSignalReachesItsLaneAndItsEchoLeavesTheMicrophone) {
  ASSERT_TRUE(start());
  // In hertz, not kilohertz: tone_power takes it beside a sample rate of 16000.0.
  constexpr double kHz = 700.0;
  // The same tone played to the speakers and leaking into the microphone.
  TonePlayer played(env.system_sink, kHz, 20.0);
  TonePlayer leaked(env.mic_feed_sink, kHz, 20.0);
  ASSERT_TRUE(played.running() && leaked.running());
  ASSERT_TRUE(wait_more(Lane::System, 700)); // 7 s: converged
  // The measurement starts at these indices, so the echo heard before the canceller converged does
  // not count. Each lane has its own index because their block counts may differ.
  const std::size_t from_mic = sink->lane(Lane::Mic).size();
  const std::size_t from_sys = sink->lane(Lane::System).size();
  ASSERT_TRUE(wait_more(Lane::System, 200));
  stop_engine_capture(engine);

  const auto system = joined(sink->lane(Lane::System), from_sys);
  const auto mic = joined(sink->lane(Lane::Mic), from_mic);
  const double system_power = tone_power(system, kHz, 16000.0);
  const double mic_power = tone_power(mic, kHz, 16000.0);
  EXPECT_GT(system_power, 0.01) << "the system lane lacks the played tone";
  // Without cancellation both lanes would carry the tone alike; demand at
  // least 10 dB less of it in the microphone.
  EXPECT_LT(mic_power, system_power * 0.1) << "mic " << mic_power << " system " << system_power;
}

} // namespace
} // namespace vorma::app::audio_capture
