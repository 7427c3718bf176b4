/*
 * Checks the dB arithmetic, the tracker's judgement and the event-driven tracking around it. The
 * tracker tests call OutputVolumeTracker::evaluate directly with made-up meter peaks, because
 * OutputVolumeTracking passes a meter of 0 and so never leaves Unverified. The tracking tests run
 * against a fake audio system, and the last one against a PulseAudio test server when one is
 * found. Most results are read from the boost cell, the value other code would see.
 */
#include "app/audio_capture/output_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <unistd.h>

#include <thread>

#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::audio_capture {
namespace {

using namespace std::chrono_literals;
using Kind = VolumeVerdict::Kind;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SinkVolumeDb, AveragesChannelsInAmplitudeWithinTheRange) {
  struct Case {
    std::vector<double> channels;
    float expected;
  };
  // The empty list takes the early return and the all-silent row the floor, as its mean amplitude
  // is 0. A single channel at 3 dB averages to about 1.41 and is clamped.
  const Case cases[] = {
      {{}, 0.0f},
      {{0.0, 0.0}, 0.0f},
      {{-20.0, -20.0}, -20.0f},
      {{0.0, -kInf}, -6.0206f},  // one channel silent: half the amplitude
      {{-kInf, -kInf}, -100.0f}, // silent stays finite
      {{3.0}, 0.0f},             // above full scale is capped
  };
  for (const auto& c : cases) {
    vorma::audio::SinkVolume volume{c.channels};
    EXPECT_NEAR(sink_volume_db(volume), c.expected, 1e-3) << ::testing::PrintToString(c.channels);
  }
}

TEST(VerdictText, NamesEachVerdict) {
  EXPECT_EQ(verdict_text({}), "Unverified");
  EXPECT_EQ(verdict_text({Kind::FollowsApi}), "FollowsApi");
  EXPECT_EQ(verdict_text({Kind::Unattenuated}), "Unattenuated");
  EXPECT_EQ(verdict_text(VolumeVerdict::measured(-12.0f)), "Measured(-12.0)");
}

// Feeds the tracker whole one-second windows of constant levels.
struct TrackerRun {
  // A boost is never negative, so a cell still at -1 would show that nothing was published. It
  // must be declared before the tracker, whose initialiser copies it.
  std::shared_ptr<std::atomic<float>> cell = std::make_shared<std::atomic<float>>(-1.0f);
  OutputVolumeTracker tracker;
  TrackerRun(bool hardware, float volume) : tracker(hardware, volume, cell) {}
  // Ten wake-ups of 100 ms fill exactly one window, so each call ends with the window state
  // cleared and the next starts a fresh one.
  void windows(int n, float meter, float volume, float capture) {
    for (int i = 0; i < n; ++i)
      for (int wake = 0; wake < 10; ++wake)
        tracker.evaluate(100ms, meter, volume, capture);
  }
};

// Inverse of the tracker's 20 * log10: -20 dB gives 0.1, so a meter of 0.5 pairs with a capture of
// 0.05.
float db_to_amplitude(float db) { return std::pow(10.0f, db / 20.0f); }

// Both trackers see the same -20 dB before any window has been judged, so only the hardware flag
// can explain the different boosts.
TEST(OutputVolumeTracker, StartingBoostDependsOnHardwareVolume) {
  TrackerRun software(false, -20.0f);
  EXPECT_FLOAT_EQ(software.cell->load(), 20.0f);
  TrackerRun hardware(true, -20.0f);
  EXPECT_FLOAT_EQ(hardware.cell->load(), 0.0f);
  EXPECT_EQ(hardware.tracker.verdict().kind, Kind::Unverified);
}

TEST(OutputVolumeTracker, VerdictsAfterTwoAgreeingWindows) {
  struct Case {
    const char* name;
    bool hardware;
    float volume;
    float meter;
    float capture;
    VolumeVerdict after_one;
    VolumeVerdict after_two;
    float boost;
  };
  const float meter = 0.5f;
  // The first three rows reach a verdict: level -20 matches the volume, level 0 is unattenuated,
  // and level -10 is 10 dB off the volume yet below -1.5, so it is measured. The last three fail a
  // different condition each: the volume is not below -1.5, the meter 0.0005 is under 0.001, and a
  // capture of 0 gives -inf.
  const Case cases[] = {
      {"capture follows the volume",
       true,
       -20.0f,
       meter,
       meter * db_to_amplitude(-20.0f),
       {},
       {Kind::FollowsApi},
       20.0f},
      {"capture as loud as the meter", false, -20.0f, meter, meter, {}, {Kind::Unattenuated}, 0.0f},
      {"capture attenuated by another amount",
       true,
       -20.0f,
       meter,
       meter * db_to_amplitude(-10.0f),
       {},
       VolumeVerdict::measured(-10.0f),
       10.0f},
      {"full volume is never judged",
       true,
       0.0f,
       meter,
       meter * db_to_amplitude(-20.0f),
       {},
       {},
       0.0f},
      {"silence on the output is never judged", true, -20.0f, 0.0005f, 0.0f, {}, {}, 0.0f},
      {"a silent capture says nothing", true, -20.0f, meter, 0.0f, {}, {}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerRun run(c.hardware, c.volume);
    // The first window only sets the candidate, so the verdict must still be the starting one.
    run.windows(1, c.meter, c.volume, c.capture);
    EXPECT_EQ(verdict_text(run.tracker.verdict()), verdict_text(c.after_one));
    run.windows(1, c.meter, c.volume, c.capture);
    EXPECT_EQ(verdict_text(run.tracker.verdict()), verdict_text(c.after_two));
    EXPECT_NEAR(run.cell->load(), c.boost, 0.01f);
  }
}

TEST(OutputVolumeTracker, NoVerdictBeforeAWholeSecond) {
  TrackerRun run(true, -20.0f);
  const float capture = 0.5f * db_to_amplitude(-20.0f);
  for (int wake = 0; wake < 19; ++wake) // 1.9 s: one window judged only
    run.tracker.evaluate(100ms, 0.5f, -20.0f, capture);
  EXPECT_EQ(run.tracker.verdict().kind, Kind::Unverified);
  // The twentieth wake-up closes the second window, which agrees with the first and settles the
  // verdict.
  run.tracker.evaluate(100ms, 0.5f, -20.0f, capture);
  EXPECT_EQ(run.tracker.verdict().kind, Kind::FollowsApi);
}

TEST(OutputVolumeTracker, VolumeMoveResetsMeasuredButKeepsFollowsApi) {
  TrackerRun measured(true, -20.0f);
  measured.windows(2, 0.5f, -20.0f, 0.5f * db_to_amplitude(-10.0f));
  ASSERT_EQ(measured.tracker.verdict().kind, Kind::Measured);
  // One wake-up is enough: the move from -20 to -25 drops the measured level at once, without
  // waiting for the window to end.
  measured.tracker.evaluate(100ms, 0.5f, -25.0f, 0.0f);
  EXPECT_EQ(measured.tracker.verdict().kind, Kind::Unverified);
  EXPECT_FLOAT_EQ(measured.cell->load(), 0.0f); // hardware volume, unverified

  TrackerRun follows(false, -20.0f);
  follows.windows(2, 0.5f, -20.0f, 0.5f * db_to_amplitude(-20.0f));
  ASSERT_EQ(follows.tracker.verdict().kind, Kind::FollowsApi);
  // The verdict survives the move, and the boost is taken from the new volume in the same call.
  follows.tracker.evaluate(100ms, 0.5f, -30.0f, 0.0f);
  EXPECT_EQ(follows.tracker.verdict().kind, Kind::FollowsApi);
  EXPECT_FLOAT_EQ(follows.cell->load(), 30.0f);
}

TEST(OutputVolumeTracker, WindowWithAVolumeChangeIsNotJudged) {
  TrackerRun run(true, -20.0f);
  const float capture = 0.5f * db_to_amplitude(-20.0f);
  run.windows(1, 0.5f, -20.0f, capture);
  // The next window starts at -20 and ends at -20.5: changed, so not counted.
  for (int wake = 0; wake < 10; ++wake)
    run.tracker.evaluate(100ms, 0.5f, wake < 5 ? -20.0f : -20.5f, capture);
  EXPECT_EQ(run.tracker.verdict().kind, Kind::Unverified);
}

TEST(OutputVolumeTracker, NearbyMeasurementsUpdateTheMeasuredValue) {
  TrackerRun run(true, -20.0f);
  run.windows(2, 0.5f, -20.0f, 0.5f * db_to_amplitude(-10.0f));
  // -11 lies within 1.5 dB of the standing candidate -10, so the count goes on and the measured
  // value moves without starting over.
  run.windows(2, 0.5f, -20.0f, 0.5f * db_to_amplitude(-11.0f));
  EXPECT_NEAR(run.tracker.verdict().measured_db, -11.0f, 0.01f);
  EXPECT_NEAR(run.cell->load(), 11.0f, 0.01f);
}

// The id is what the caller asks for and the index is what change events carry, so both need to be
// set.
vorma::audio::DeviceInfo sink(std::uint32_t index, std::string id) {
  vorma::audio::DeviceInfo d;
  d.index = index;
  d.id = std::move(id);
  d.monitor_source = d.id + ".monitor";
  return d;
}

TEST(OutputVolumeTracking, FollowsTheSinkVolumeThroughChangeEvents) {
  auto audio = std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  audio->outputs = {sink(3, "speakers"), sink(4, "other")};
  audio->volumes["speakers"] = vorma::audio::SinkVolume{{-20.0, -20.0}, false, false};
  auto cell = std::make_shared<std::atomic<float>>(0.0f);

  auto tracking = start_output_volume_tracking(audio, "speakers", cell);
  ASSERT_TRUE(tracking) << tracking.error().message;
  EXPECT_FLOAT_EQ(cell->load(), 20.0f);

  // Changing the fake's volume sends no event by itself, so the tracker keeps 20 until an event
  // for its own sink arrives.
  audio->volumes["speakers"] = vorma::audio::SinkVolume{{-10.0, -10.0}, false, false};
  audio->emit(
      {vorma::audio::DeviceKind::Sink, vorma::audio::DeviceChange::Changed, 4}); // another sink
  (*tracking)->evaluate(0.0f);
  EXPECT_FLOAT_EQ(cell->load(), 20.0f);

  // Index 3 is the tracked sink, so the next evaluate reads -10 dB and publishes 10.
  audio->emit({vorma::audio::DeviceKind::Sink, vorma::audio::DeviceChange::Changed, 3});
  (*tracking)->evaluate(0.0f);
  EXPECT_FLOAT_EQ(cell->load(), 10.0f);

  // Resets the unique_ptr inside the result, which destroys the tracking and the subscription it
  // owns.
  tracking->reset();
  EXPECT_EQ(audio->subscriber_count(), 0u);
}

TEST(OutputVolumeTracking, FailsWhenTheSinkCannotBeRead) {
  auto audio = std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  // Starts at a value neither failure would publish; both fail before a tracker is built, so 5
  // must remain.
  auto cell = std::make_shared<std::atomic<float>>(5.0f);
  auto missing = start_output_volume_tracking(audio, "gone", cell);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "device gone: not found");

  audio->outputs = {sink(1, "speakers")};
  // The sink is listed now, so the lookup succeeds and the error has to come from reading the
  // volume.
  audio->fail_volume = "busy";
  auto unreadable = start_output_volume_tracking(audio, "speakers", cell);
  ASSERT_FALSE(unreadable);
  EXPECT_NE(unreadable.error().message.find("endpoint volume: "), std::string::npos);
  EXPECT_FLOAT_EQ(cell->load(), 5.0f); // left alone
}

TEST(OutputVolumeTrackingPulse, BoostFollowsASoftwareVolumeChange) {
  auto env = vorma::audio::testing::PulseTestEnv::find();
  if (!env) VORMA_SKIP_MISSING("no test PulseAudio server");
  auto audio = vorma::audio::connect_pulse("vorma-test-output-volume");
  ASSERT_TRUE(audio) << audio.error().message;
  // A sink of its own: the shared test output keeps its volume for other tests.
  const std::string name = "vorma_test_volume_" + std::to_string(::getpid());
  const std::string module = vorma::audio::testing::pactl(
      "load-module module-null-sink sink_name=" + name + " channels=2");
  ASSERT_FALSE(module.empty()) << "could not load a null sink";
  // A failed ASSERT leaves the test early, so unloading is tied to a destructor. The tracking is
  // declared later and is therefore destroyed first, while the sink still exists.
  struct Unload {
    std::string module;
    ~Unload() { vorma::audio::testing::pactl("unload-module " + module); }
  } unload{module};

  auto cell = std::make_shared<std::atomic<float>>(0.0f);
  auto tracking = start_output_volume_tracking(*audio, name, cell);
  ASSERT_TRUE(tracking) << tracking.error().message;
  EXPECT_FLOAT_EQ(cell->load(), 0.0f); // full volume

  vorma::audio::testing::pactl("set-sink-volume " + name + " 50%");
  // The expected boost is read back from the server, so its rounding of the volume cannot upset
  // the comparison.
  auto expected = (*audio)->sink_volume(name);
  ASSERT_TRUE(expected);
  const float boost = -sink_volume_db(*expected);
  // On that scale 0.5 cubed is 0.125, and 20 * log10(0.125) is -18.06 dB.
  ASSERT_GT(boost, 10.0f); // 50 % on the server's cubic scale is about -18 dB
  // The event arrives on another thread at an unknown moment, so the loop keeps evaluating for up
  // to 5000 rounds. If it runs out, the final check fails the test.
  for (int i = 0; i < 5000 && std::fabs(cell->load() - boost) > 0.01f; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (*tracking)->evaluate(0.0f);
  }
  EXPECT_NEAR(cell->load(), boost, 0.01f);
}

} // namespace
} // namespace vorma::app::audio_capture
