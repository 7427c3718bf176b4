/*
 * Exercises loop-back capture at three depths: the route and publishing functions alone, the whole
 * capture thread over a fake sound server, and the same thread over a real PulseAudio server when
 * one is found. With the fake, a test sets up outputs, calls start(), then delivers data or breaks
 * a stream and watches the ring, the cells, the hook calls and the log. Those effects come from
 * another thread, so they are polled with eventually() or read once a report, a log line or stop()
 * shows they are due. The fake's devices are set freely before start() and changed under its mutex
 * afterwards.
 */
#include "app/audio_capture/system_loopback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture {
namespace {

using vorma::audio::ChannelPosition;
using P = ChannelPosition;
using Kind = CaptureRoute::Kind;

TEST(BuildRouteList, SavedOutputFirstThenDefaultThenAllApps) {
  EXPECT_EQ(build_route_list(std::nullopt),
            (std::vector<CaptureRoute>{{Kind::DefaultEndpoint, {}}, {Kind::AllApps, {}}}));
  EXPECT_EQ(build_route_list(std::string("usb")),
            (std::vector<CaptureRoute>{
                {Kind::Pinned, "usb"}, {Kind::DefaultEndpoint, {}}, {Kind::AllApps, {}}}));
  EXPECT_EQ(route_display({Kind::Pinned, "usb"}), "Pinned(\"usb\")");
  EXPECT_EQ(route_display({Kind::DefaultEndpoint, {}}), "DefaultEndpoint");
  EXPECT_EQ(route_display({Kind::AllApps, {}}), "AllApps");
}

TEST(PublishOutputInUse, HookSeesOnlyChanges) {
  struct Step {
    std::optional<std::string> saved;
    std::optional<std::string> device;
    std::optional<std::string> in_use;
    std::vector<bool> hook_calls_so_far;
  };
  // The steps share one set of cells, so each starts from what the previous one left, and the
  // expected hook calls are cumulative. Step 2 moves from "usb" to nothing and adds false; step 3
  // has no device at all, but the cell is already empty, so no second false is added.
  const std::vector<Step> steps = {
      {"usb", "usb", "usb", {true}},
      {"usb", "usb", "usb", {true}},                // unchanged: no call
      {"usb", "hdmi", std::nullopt, {true, false}}, // moved away
      {"usb", std::nullopt, std::nullopt, {true, false}},
      {std::nullopt, "hdmi", std::nullopt, {true, false}}, // nothing saved: never in use
      {"hdmi", "hdmi", "hdmi", {true, false, true}},
  };
  auto cells = make_capture_cells();
  std::vector<bool> calls;
  cells.output_hook->hook = [&](bool on_saved) { calls.push_back(on_saved); };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    publish_output_in_use(cells.output_in_use, cells.output_hook, steps[i].saved, steps[i].device);
    EXPECT_EQ(shared_text_get(cells.output_in_use), steps[i].in_use) << "step " << i;
    EXPECT_EQ(calls, steps[i].hook_calls_so_far) << "step " << i;
  }
}

// The monitor name is built from d.id because the id parameter has been moved from by then. In the
// same way the channel count must be taken from map before map is moved into the descriptor, or it
// would come out wrong.
vorma::audio::DeviceInfo sink(std::uint32_t index, std::string id, std::string description,
                              std::uint32_t rate = 48000,
                              std::vector<ChannelPosition> map = {P::FrontLeft, P::FrontRight}) {
  vorma::audio::DeviceInfo d;
  d.index = index;
  d.id = std::move(id);
  d.description = std::move(description);
  d.monitor_source = d.id + ".monitor";
  d.native = {vorma::audio::SampleFormat::F32, rate, static_cast<std::uint8_t>(map.size())};
  d.channel_map = std::move(map);
  return d;
}

// Packs interleaved float samples into raw bytes, the form in which the fake delivers stream data.
// The caller must pass whole frames, so the number of samples is a multiple of the channel count.
std::vector<std::byte> frames(std::initializer_list<float> samples) {
  std::vector<std::byte> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

// Runs the sleeper's hook instead of waiting.
struct HookSleeper final : Sleeper {
  std::function<void()> on_sleep;
  std::atomic<int> sleeps{0};
  // Runs on the capture thread and returns at once, so the retry loop turns without real delay.
  // The count goes up before the hook runs, so a hook on the third wait reads 3.
  void sleep_for(std::chrono::milliseconds) override {
    ++sleeps;
    if (on_sleep) on_sleep();
  }
};

// Waits (bounded) for a condition the capture thread brings about.
template <class F> bool eventually(F condition) {
  // Polls 5000 times with a 1 ms pause, so it gives up after five seconds or a little more. The
  // last check after the loop catches a condition that came true during the final pause.
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// The capture is a local of each test body, so it is destroyed, and its thread joined, before
// these members go away. The thread depends on that order, because it holds a plain pointer to the
// sleeper and calls a hook that captures the fixture.
class LoopbackThreadTest : public ::testing::Test {
protected:
  std::shared_ptr<vorma::audio::testing::FakeAudioSystem> audio =
      std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  CaptureCells cells = make_capture_cells();
  SampleRingPair ring = make_sample_ring();
  HookSleeper sleeper;
  testing::LogCapture logs{log::Level::Info};
  std::vector<bool> hook_calls;
  // Guards hook_calls, which the capture thread appends to while the test thread reads it.
  std::mutex hook_mutex;

  void SetUp() override {
    cells.output_hook->hook = [this](bool on_saved) {
      std::lock_guard lock(hook_mutex);
      hook_calls.push_back(on_saved);
    };
  }
  // Copying the cells shares what they point to, so the test sees what the thread stores in them.
  // The thread gets the producer half of the ring while the consumer half stays here for drain().
  Result<LoopbackCapture> start(std::optional<std::string> saved = std::nullopt) {
    LoopbackThreadArgs args;
    args.audio = audio;
    args.saved_output = std::move(saved);
    args.cells = cells;
    args.ring = ring.producer;
    args.sleeper = &sleeper;
    return start_loopback_capture(std::move(args));
  }
  // For changes made while the capture thread is running, since it may be reading the device lists
  // at that moment.
  void lock_and(const std::function<void()>& change) {
    std::lock_guard lock(audio->mutex);
    change();
  }
  // Needs at least one request; with none the unsigned subtraction would wrap. Take the index
  // before breaking a stream, because the reopen adds a request and moves the last index on.
  std::size_t last_index() { return audio->request_count() - 1; }
  // Sizes the buffer for what is queued now and then cuts it to what pop really returned. Samples
  // pushed in between stay in the ring for the next call.
  std::vector<float> drain() {
    std::vector<float> out(ring.consumer.size());
    out.resize(ring.consumer.pop(out));
    return out;
  }
  std::vector<bool> hooks() {
    std::lock_guard lock(hook_mutex);
    return hook_calls;
  }
};

TEST_F(LoopbackThreadTest, OpensTheDefaultOutputsMonitorAtItsRate) {
  audio->outputs = {sink(1, "speakers", "Speakers", 44100)};
  audio->default_sink = "speakers";
  auto capture = start();
  ASSERT_TRUE(capture) << capture.error().message;
  EXPECT_EQ(capture->route_label(), "Speakers");
  EXPECT_EQ(capture->rate(), 44100u);
  const auto& request = *audio->requests.back();
  EXPECT_EQ(request.source_id, "speakers.monitor");
  EXPECT_EQ(request.spec, (vorma::audio::SampleSpec{vorma::audio::SampleFormat::F32, 44100, 2}));
  EXPECT_TRUE(request.stay_on_device);
  // A stream is open, but with no saved output there is nothing that could count as in use.
  EXPECT_EQ(shared_text_get(cells.output_in_use), std::nullopt);
  // Joining comes before the log checks because start() returns on the report, which may be before
  // the thread has logged its start line.
  capture->stop();
  EXPECT_TRUE(logs.contains("[loopback] capture started")); // logged after the report
  EXPECT_TRUE(logs.contains("[loopback] capture stopped"));
}

TEST_F(LoopbackThreadTest, UnnamedOutputIsLabelledSystemDefault) {
  audio->outputs = {sink(1, "speakers", "")};
  audio->default_sink = "speakers";
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->route_label(), "System default");
}

TEST_F(LoopbackThreadTest, SavedOutputInUsePublishesIt) {
  audio->outputs = {sink(1, "speakers", "Speakers"), sink(2, "usb", "USB Headset")};
  audio->default_sink = "speakers";
  // The default is "speakers", so getting the headset's label shows that the saved output is tried
  // first.
  auto capture = start("usb");
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->route_label(), "USB Headset");
  EXPECT_EQ(shared_text_get(cells.output_in_use), "usb");
  EXPECT_EQ(hooks(), std::vector<bool>{true});
}

TEST_F(LoopbackThreadTest, UnpluggedSavedOutputFallsBackToTheDefault) {
  audio->outputs = {sink(1, "speakers", "Speakers")};
  audio->default_sink = "speakers";
  auto capture = start("usb");
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->route_label(), "Speakers");
  EXPECT_TRUE(logs.contains(
      "[loopback] Pinned(\"usb\") failed to open (output usb isn't connected), trying the next "
      "route"));
  EXPECT_EQ(shared_text_get(cells.output_in_use), std::nullopt);
  // The cell was empty before the fallback and stays empty, so there is no change to tell the hook
  // about.
  EXPECT_TRUE(hooks().empty());
}

TEST_F(LoopbackThreadTest, WithoutOutputsAllAppsIsTheLastRoute) {
  // With no output to monitor and nothing playing, the mixed route must still open, here at 48000
  // Hz.
  audio->playing = {};
  auto capture = start();
  ASSERT_TRUE(capture) << capture.error().message;
  EXPECT_EQ(capture->route_label(), "All apps");
  EXPECT_EQ(capture->rate(), 48000u);
  EXPECT_TRUE(logs.contains("[loopback] DefaultEndpoint failed to open (no default render "
                            "device: the audio server has none), trying the next route"));
}

TEST_F(LoopbackThreadTest, EveryRouteFailingReportsTheLastError) {
  // There are no outputs either, so the default route fails first and then the mix. The report
  // carries only the second error, as that was the last route.
  audio->fail_sink_inputs = true;
  auto capture = start();
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().message, "playback streams: Failed to list the playback streams: fake");
}

TEST_F(LoopbackThreadTest, SurroundOutputIsDownmixedWithItsWeights) {
  audio->outputs = {
      sink(1, "surround", "Surround", 48000,
           {P::FrontLeft, P::FrontRight, P::FrontCenter, P::Lfe, P::RearLeft, P::RearRight})};
  audio->default_sink = "surround";
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(audio->requests.back()->spec.channels, 6);
  // Two frames of six channels. The first has front left, LFE and both rears at 1 and must give
  // 0.5, which fits front left at half weight with the other three adding nothing. The second has
  // only the centre at 1 and must give 0.7071.
  auto data = frames({1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(audio->deliver(last_index(), {data.data(), data.size(), false}));
  ASSERT_TRUE(eventually([&] { return ring.consumer.size() >= 2; }));
  auto mono = drain();
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.5f);
  EXPECT_FLOAT_EQ(mono[1], 0.70710677f);
}

TEST_F(LoopbackThreadTest, RefusedSurroundFallsBackToStereo) {
  audio->outputs = {
      sink(1, "surround", "Surround", 48000,
           {P::FrontLeft, P::FrontRight, P::FrontCenter, P::Lfe, P::RearLeft, P::RearRight})};
  audio->default_sink = "surround";
  // Refuses only the six channel request, so a second try with two channels can succeed without
  // giving up the route.
  audio->open_error = [](const vorma::audio::RecordRequest& r) -> std::optional<std::string> {
    if (r.spec.channels == 6) return "format refused";
    return std::nullopt;
  };
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(audio->requests.back()->spec.channels, 2);
  EXPECT_EQ(audio->requests.back()->channel_map, (std::vector{P::FrontLeft, P::FrontRight}));
  EXPECT_TRUE(logs.contains("[loopback] 6 channel capture refused (Initialize: Failed to open "
                            "the audio input: format refused), using stereo"));
}

TEST_F(LoopbackThreadTest, HoleGivesSilenceAndSetsTheDiscontinuity) {
  audio->outputs = {sink(1, "speakers", "Speakers")};
  audio->default_sink = "speakers";
  auto capture = start();
  ASSERT_TRUE(capture);
  // Cleared after the start, so that a true value seen below was set later than this point.
  cells.stream_discontinuity->store(false);
  // A hole has a length but no data: 4 frames of 2 floats are 32 bytes, which must become 4 mono
  // zeros so that the timeline keeps its length.
  ASSERT_TRUE(audio->deliver(last_index(), {nullptr, 4 * 2 * sizeof(float), true}));
  ASSERT_TRUE(eventually([&] { return cells.stream_discontinuity->load(); }));
  ASSERT_TRUE(eventually([&] { return ring.consumer.size() >= 4; }));
  EXPECT_EQ(drain(), std::vector<float>(4, 0.0f));
}

TEST_F(LoopbackThreadTest, LostOutputReopensOnTheDefaultKeepingTheRate) {
  audio->outputs = {sink(1, "speakers", "Speakers", 44100), sink(2, "usb", "USB Headset", 44100)};
  audio->volumes["usb"] = vorma::audio::SinkVolume{{-20.0, -20.0}, false, false};
  audio->default_sink = "speakers";
  auto capture = start("usb");
  ASSERT_TRUE(capture);
  // The saved output's volume of -20 dB gives a boost of 20. Waiting for it here makes the 0
  // checked at the end proof that the level was read again for the new output.
  ASSERT_TRUE(eventually([&] { return cells.system_boost_db->load() == 20.0f; }));
  const std::size_t usb_stream = last_index();

  lock_and([&] {
    // The remaining output now runs at 48000 Hz, unlike the 44100 Hz reported at the start. The
    // reader of the ring learned the rate once, from that report, so the reopened stream has to
    // ask for 44100 again.
    audio->outputs = {sink(1, "speakers", "Speakers", 48000)};
    audio->volumes.clear();
  });
  cells.stream_discontinuity->store(false);
  ASSERT_TRUE(
      audio->fail_stream(usb_stream, vorma::audio::StreamFailure::DeviceLost, "No such entity"));
  // The count was usb_stream + 1 before the loss, so a larger one means a new stream was
  // requested. If the headset stream had index 0, this waits for a count of 2.
  ASSERT_TRUE(eventually([&] { return audio->request_count() > usb_stream + 1; }));
  ASSERT_TRUE(eventually([&] { return cells.stream_discontinuity->load(); }));

  EXPECT_FALSE(audio->stream_alive(usb_stream));
  {
    std::lock_guard lock(audio->mutex);
    EXPECT_EQ(audio->requests.back()->source_id, "speakers.monitor");
    EXPECT_EQ(audio->requests.back()->spec.rate, 44100u); // not the new device's 48000
  }
  EXPECT_TRUE(logs.contains("[loopback] lost USB Headset (No such entity), reopening"));
  // The cells and hook calls below are read once without polling, so they must be up to date by
  // the time this line is logged.
  EXPECT_TRUE(eventually([&] { return logs.contains("[loopback] reopened on Speakers"); }));
  EXPECT_EQ(shared_text_get(cells.output_in_use), std::nullopt);
  EXPECT_EQ(hooks(), (std::vector<bool>{true, false}));
  EXPECT_FLOAT_EQ(cells.system_boost_db->load(), 0.0f); // the default sink reads 0 dB
}

TEST_F(LoopbackThreadTest, RetriesEveryHalfSecondWarningOnce) {
  audio->outputs = {sink(1, "speakers", "Speakers")};
  audio->default_sink = "speakers";
  auto capture = start();
  ASSERT_TRUE(capture);
  const std::size_t first = last_index();

  // Nothing opens for three attempts; then the output comes back.
  sleeper.on_sleep = [&] {
    // Runs on the capture thread during the third wait and brings the output back, so the next
    // attempt succeeds and the count stays at 3. The hook has to be in place before the stream is
    // failed, as the thread reads it from then on.
    if (sleeper.sleeps == 3)
      lock_and([&] {
        audio->outputs = {sink(1, "speakers", "Speakers")};
        audio->fail_sink_inputs = false;
      });
  };
  // Both changes are needed: with only the outputs gone, the mix of all applications would open
  // and there would be no retrying.
  lock_and([&] {
    audio->outputs.clear();
    audio->fail_sink_inputs = true;
  });
  ASSERT_TRUE(audio->fail_stream(first, vorma::audio::StreamFailure::DeviceLost, "gone"));
  ASSERT_TRUE(eventually([&] { return logs.contains("[loopback] reopened on Speakers"); }));
  EXPECT_EQ(sleeper.sleeps.load(), 3);
  int warnings = 0;
  // Three waits must leave a single warning, so that a long absence of outputs does not fill the
  // log.
  for (const auto& line : logs.lines())
    if (line.message.starts_with("[loopback] no output to reopen yet")) ++warnings;
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(logs.contains("[loopback] no output to reopen yet (playback streams: Failed to list "
                            "the playback streams: fake), retrying"));
}

TEST_F(LoopbackThreadTest, StopEndsTheRetryLoop) {
  audio->outputs = {sink(1, "speakers", "Speakers")};
  audio->default_sink = "speakers";
  auto capture = start();
  ASSERT_TRUE(capture);
  lock_and([&] {
    audio->outputs.clear();
    audio->fail_sink_inputs = true;
  });
  ASSERT_TRUE(audio->fail_stream(last_index(), vorma::audio::StreamFailure::Failed, "gone"));
  // One wait shows that the thread is inside the retry loop. Nothing is restored in this test, so
  // only the stop flag can end that loop.
  ASSERT_TRUE(eventually([&] { return sleeper.sleeps > 0; }));
  capture->stop(); // joins: returns only once the thread has ended
  EXPECT_TRUE(logs.contains("[loopback] capture stopped"));
}

TEST(LoopbackPulse, CapturesWhatTheSystemOutputPlays) {
  auto env = vorma::audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");
  auto audio = vorma::audio::connect_pulse("vorma-test-loopback");
  ASSERT_TRUE(audio) << audio.error().message;

  auto cells = make_capture_cells();
  auto ring = make_sample_ring();
  LoopbackThreadArgs args;
  args.audio = *audio;
  args.saved_output = env->system_sink;
  args.cells = cells;
  args.ring = ring.producer;
  auto capture = start_loopback_capture(std::move(args));
  ASSERT_TRUE(capture) << capture.error().message;
  EXPECT_EQ(capture->route_label(), "Test Speakers");
  EXPECT_EQ(capture->rate(), 48000u);
  EXPECT_EQ(shared_text_get(cells.output_in_use), env->system_sink);

  vorma::audio::testing::TonePlayer tone(env->system_sink, 1000.0);
  ASSERT_TRUE(tone.running());
  std::vector<float> samples;
  std::vector<float> chunk(4800);
  // Collects two seconds of audio at 48000 Hz, giving up after 1000 polls of at least 10 ms.
  // Frequent draining keeps the ring, which holds 96000 samples, from filling up.
  for (int i = 0; i < 1000 && samples.size() < 96000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::size_t n = ring.consumer.pop(chunk);
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  ASSERT_GE(samples.size(), 96000u);
  // Uses the last quarter second, well after the tone began. It holds 250 whole cycles of 1000 Hz
  // and 375 of 1500 Hz, so the strong tone hardly leaks into the comparison frequency.
  std::span<const float> tail(samples.end() - 12000, samples.end());
  EXPECT_GT(vorma::audio::testing::tone_power(tail, 1000.0, 48000),
            20 * vorma::audio::testing::tone_power(tail, 1500.0, 48000));
}

TEST(LoopbackPulse, UnloadedSavedOutputReopensOnTheDefault) {
  auto env = vorma::audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");
  auto audio = vorma::audio::connect_pulse("vorma-test-loopback-reopen");
  ASSERT_TRUE(audio) << audio.error().message;
  // The process id keeps the sink name unique when several test runs share a server.
  const std::string name = "vorma_test_pinned_" + std::to_string(::getpid());
  const std::string module = vorma::audio::testing::pactl(
      "load-module module-null-sink sink_name=" + name + " rate=44100 channels=2");
  ASSERT_FALSE(module.empty()) << "could not load a null sink";

  auto cells = make_capture_cells();
  // Atomic because the hook runs on the capture thread. It is declared before the capture, so it
  // is still alive when the capture's destructor joins that thread.
  std::atomic<int> moved_away{0};
  cells.output_hook->hook = [&](bool on_saved) {
    if (!on_saved) ++moved_away;
  };
  auto ring = make_sample_ring();
  LoopbackThreadArgs args;
  args.audio = *audio;
  args.saved_output = name;
  args.cells = cells;
  args.ring = ring.producer;
  auto capture = start_loopback_capture(std::move(args));
  // The sink is unloaded here because the failing assertion below returns from the test at once
  // and would leave it on the server.
  if (!capture) vorma::audio::testing::pactl("unload-module " + module);
  ASSERT_TRUE(capture) << capture.error().message;
  EXPECT_EQ(capture->rate(), 44100u);
  EXPECT_EQ(shared_text_get(cells.output_in_use), name);

  testing::LogCapture logs{log::Level::Info};
  // Removing the sink ends the stream for real. No test sleeper is set, so the real 500 ms reopen
  // wait applies, which fits within the limit of eventually().
  vorma::audio::testing::pactl("unload-module " + module);
  ASSERT_TRUE(eventually([&] { return logs.contains("[loopback] reopened on Test Speakers"); }));
  EXPECT_EQ(moved_away.load(), 1);
  EXPECT_EQ(shared_text_get(cells.output_in_use), std::nullopt);
  EXPECT_TRUE(cells.stream_discontinuity->load());
}

} // namespace
} // namespace vorma::app::audio_capture
