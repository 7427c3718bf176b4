/*
 * Checks the controller's rules on tokens, positions, rewinding and output recovery through its
 * own functions, with a test output in place of a device. Time advances by pumped frames: at 16000
 * a second, pumping 4000 moves a playing session by 0.25 s. The clips are ramps, so a test can
 * compare the reported position with the very samples heard. Counts of opened and open sinks tell
 * whether an output was reused, rebuilt or released.
 */
#include "app/audio_playback/controller.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio_playback/chain.h"
#include "app/audio_playback/testing/playing_output.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_playback {
namespace {

using testing::PlayingOutput;

constexpr std::uint32_t kRate = 16000;

// Sample i holds i, so what a player heard tells where it started.
std::shared_ptr<const PlaybackSource> ramp_clip(std::size_t samples) {
  // A float holds whole numbers exactly up to 16777216; the longest clip here has 160000 samples.
  std::vector<float> ramp(samples);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  return std::make_shared<const PlaybackSource>(samples_source(std::move(ramp), kRate));
}

class Controller : public ::testing::Test {
protected:
  Result<PlaybackState> start(std::uint64_t token, double at = 0, bool autoplay = true,
                              std::shared_ptr<const PlaybackSource> source = nullptr) {
    return start_playback_session(controller_, source ? source : clip_, token, at, autoplay);
  }
  // Each call uses up a `seq`, so an extra snapshot shifts the numbers a test expects.
  PlaybackState snapshot() {
    std::lock_guard lock(controller_.mutex);
    return snapshot_state(controller_, controller_.locked);
  }
  const std::vector<float>& heard() { return layer_->heard(); }

  // Declared before `controller_`, whose initializer uses it.
  std::shared_ptr<PlayingOutput> layer_ = std::make_shared<PlayingOutput>();
  PlaybackController controller_{layer_->layer()};
  std::shared_ptr<const PlaybackSource> clip_ = ramp_clip(kRate); // 1 s
};

TEST_F(Controller, SnapshotWithoutSessionAndItsJson) {
  const PlaybackState first = snapshot();
  EXPECT_EQ(first.seq, 1u);
  EXPECT_EQ(OrderedJson(first).dump(),
            R"({"loaded":false,"playing":false,"ended":false,"sourceKind":null,)"
            R"("playbackPosition":0.0,"meetingPosition":0.0,"duration":0.0,"volume":1.0,)"
            R"("timeMap":[],"token":0,"seq":1})");
  EXPECT_EQ(snapshot().seq, 2u);

  PlaybackState odd;
  odd.loaded = true;
  odd.source_kind = SourceKind::Meeting;
  odd.duration = std::numeric_limits<double>::quiet_NaN();
  odd.playback_position = std::numeric_limits<double>::infinity();
  odd.time_map = {{0, 60, 5}};
  // As a double this would round up to 2 to the 64th, so the exact digits show that the token
  // stays an integer.
  odd.token = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(OrderedJson(odd).dump(),
            R"({"loaded":true,"playing":false,"ended":false,"sourceKind":"meeting",)"
            R"("playbackPosition":null,"meetingPosition":0.0,"duration":null,"volume":1.0,)"
            R"("timeMap":[{"playbackStart":0.0,"meetingTimeStart":60.0,"duration":5.0}],)"
            R"("token":18446744073709551615,"seq":0})");
}

TEST_F(Controller, TokensRefuseOvertakenStarts) {
  cancel_session(controller_, 7);
  struct Case {
    std::uint64_t token;
    bool accepted;
  };
  // 7 equals the cancel floor and is refused, 8 is above it, the second 8 equals the last accepted
  // token and may restart, and 6 is below both.
  for (const Case& c : {Case{7, false}, Case{8, true}, Case{8, true}, Case{6, false}}) {
    auto started = start(c.token);
    EXPECT_EQ(started.has_value(), c.accepted) << c.token;
    if (!started) {
      EXPECT_EQ(started.error().message, kSuperseded);
    }
  }
  EXPECT_EQ(controller_.last_accepted_token.load(), 8u);
  EXPECT_EQ(snapshot().token, 8u);
  cancel_session(controller_, 3); // below the floor: it stays
  EXPECT_EQ(controller_.cancel_floor.load(), 7u);
  EXPECT_EQ(playback_token_floor(controller_), 8u);
}

TEST_F(Controller, WithoutADeviceAStartFailsAndTheNextOneSucceeds) {
  ASSERT_TRUE(start(1));
  // The device goes before the stream fails, so the second start has to reopen the output and
  // finds none.
  layer_->set_device_present(false);
  layer_->fail_stream("device gone");
  auto refused = start(2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kOutputUnavailable);
  EXPECT_EQ(controller_.last_accepted_token.load(), 1u);
  EXPECT_EQ(snapshot().token, 1u);

  layer_->set_device_present(true);
  auto started = start(2);
  ASSERT_TRUE(started) << started.error().message;
  // True only if the failure flag is cleared: start_playback_session does not do that itself, so
  // it relies on the reopening of the output.
  EXPECT_TRUE(started->playing);
  EXPECT_EQ(started->token, 2u);
}

TEST_F(Controller, ControlsWithAnotherTokenChangeNothing) {
  ASSERT_TRUE(start(5));
  EXPECT_TRUE(pause_session(controller_, 4).playing);
  EXPECT_TRUE(seek_session(controller_, 4, 0.5).playing);
  EXPECT_EQ(stop_session(controller_, 4).token, 5u);
  // Nothing was pumped, so a seek that had got through would show as 0.5.
  EXPECT_EQ(snapshot().playback_position, 0.0);
  const PlaybackState paused = pause_session(controller_, 5);
  EXPECT_TRUE(paused.loaded);
  EXPECT_FALSE(paused.playing);
  EXPECT_FALSE(stop_session(controller_, 5).loaded);
}

TEST_F(Controller, AnEndedClipRewindsOnPlay) {
  ASSERT_TRUE(start(1));
  // The device mixer ends a sound only when a read comes up short, which takes one frame beyond
  // the clip's 16000.
  layer_->pump(kRate + 1);
  PlaybackState ended = snapshot();
  EXPECT_TRUE(ended.ended);
  EXPECT_FALSE(ended.playing);
  EXPECT_DOUBLE_EQ(ended.playback_position, 1.0);

  EXPECT_TRUE(play_session(controller_, 1).playing);
  layer_->pump(1600);
  EXPECT_DOUBLE_EQ(snapshot().playback_position, 0.1);
  ASSERT_EQ(heard().size(), kRate + 1600u);
  EXPECT_EQ(heard()[kRate], 0.0f); // from the start again
}

TEST_F(Controller, SeeksClampToTheSourceAndKeepPause) {
  ASSERT_TRUE(start(1, 0, false));
  struct Case {
    double to;
    double position;
  };
  for (const Case& c : {Case{-5, 0}, Case{0.5, 0.5}, Case{1000, 1.0},
                        Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    // Each seek makes a new player with nothing heard yet, so the position is the clamped target
    // itself.
    const PlaybackState state = seek_session(controller_, 1, c.to);
    EXPECT_DOUBLE_EQ(state.playback_position, c.position) << c.to;
    EXPECT_FALSE(state.playing) << c.to;
  }
  play_session(controller_, 1);
  // At the very end no samples remain, so a single frame is enough to end the session.
  seek_session(controller_, 1, 1000);
  layer_->pump(1);
  EXPECT_TRUE(snapshot().ended); // at once
  EXPECT_TRUE(play_session(controller_, 1).playing);
}

TEST_F(Controller, AStreamErrorEndsTheSessionAndPlayContinuesOnANewStream) {
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(start(1));
  // A quarter of the clip, so `ended` below can come only from the failure.
  layer_->pump(4000);
  layer_->fail_stream("sink unloaded");
  EXPECT_TRUE(logs.contains("audio_playback: "));
  EXPECT_TRUE(logs.contains("error=sink unloaded"));
  const PlaybackState failed = snapshot();
  EXPECT_TRUE(failed.ended);
  EXPECT_FALSE(failed.playing);

  const PlaybackState resumed = play_session(controller_, 1);
  EXPECT_EQ(layer_->opened(), 2u);
  EXPECT_TRUE(resumed.playing);
  EXPECT_DOUBLE_EQ(resumed.playback_position, 0.25);
  EXPECT_TRUE(logs.contains("audio_playback: device sink rebuilt after stream failure"));
  layer_->pump(10);
  // Sample 4000 is 0.25 s at 16000 Hz; as the first one heard, it shows that the list starts over
  // with the new stream.
  EXPECT_EQ(heard().front(), 4000.0f);

  layer_->fail_stream("again");
  const PlaybackState sought = seek_session(controller_, 1, 0.5);
  EXPECT_EQ(layer_->opened(), 3u);
  EXPECT_TRUE(sought.playing);
  EXPECT_DOUBLE_EQ(sought.playback_position, 0.5);
}

TEST_F(Controller, StallRecoveryReopensTheOutputAtThePosition) {
  ASSERT_TRUE(start(1));
  layer_->pump(8000);
  EXPECT_EQ(recover_stalled_output(controller_, 2).token, 1u); // another token: nothing
  EXPECT_EQ(layer_->opened(), 1u);
  // No stream error was raised here; the call itself marks the stream failed to force the
  // reopening.
  const PlaybackState recovered = recover_stalled_output(controller_, 1);
  EXPECT_EQ(layer_->opened(), 2u);
  EXPECT_TRUE(recovered.playing);
  EXPECT_DOUBLE_EQ(recovered.playback_position, 0.5);
}

TEST_F(Controller, IdleOutputIsReleasedUnlessSomethingPlays) {
  EXPECT_FALSE(release_idle_output(controller_, 0)); // no sink yet
  ASSERT_TRUE(start(1));
  EXPECT_FALSE(release_idle_output(controller_, 1)); // playing
  EXPECT_FALSE(release_idle_output(controller_, 2)); // another token
  layer_->pump(4000);
  // 12000 samples are still queued, so it is the pause that permits the release.
  pause_session(controller_, 1);
  EXPECT_TRUE(release_idle_output(controller_, 1));
  EXPECT_EQ(layer_->open_sinks(), 0u);

  const PlaybackState resumed = play_session(controller_, 1);
  EXPECT_EQ(layer_->open_sinks(), 1u);
  EXPECT_TRUE(resumed.playing);
  EXPECT_DOUBLE_EQ(resumed.playback_position, 0.25);

  stop_session(controller_, 1);
  // Without a session only token 0 may release, and the stop left the sink open for it.
  EXPECT_FALSE(release_idle_output(controller_, 1));
  EXPECT_TRUE(release_idle_output(controller_, 0));
  EXPECT_EQ(layer_->open_sinks(), 0u);
}

TEST_F(Controller, MeetingTimeSeeksFollowTheTimeMap) {
  auto meeting = std::make_shared<PlaybackSource>(*ramp_clip(10 * kRate));
  meeting->kind = SourceKind::Meeting;
  // Playback 0 to 5 is meeting time 10 to 15, and 5 to 10 is 20 to 25, leaving a gap from 15 to
  // 20.
  meeting->time_map = {{0, 10, 5}, {5, 20, 5}};
  ASSERT_TRUE(start(1, 0, false, meeting));
  struct Case {
    double meeting;
    double playback;
  };
  // 12 maps to 0 + (12 - 10) = 2 and 22 to 5 + (22 - 20) = 7. 17 lies in the gap and goes to 5,
  // where the two entries meet; times outside the map go to its ends.
  for (const Case& c : {Case{12, 2}, Case{15, 5}, Case{17, 5}, Case{22, 7}, Case{30, 10},
                        Case{5, 0}, Case{-3, 0}}) {
    const PlaybackState state = seek_meeting_time_session(controller_, 1, c.meeting);
    EXPECT_DOUBLE_EQ(state.playback_position, c.playback) << c.meeting;
  }
  EXPECT_DOUBLE_EQ(seek_meeting_time_session(controller_, 1, 12).meeting_position, 12);

  ASSERT_TRUE(start(2, 0, false, ramp_clip(10 * kRate))); // empty time map
  EXPECT_DOUBLE_EQ(seek_meeting_time_session(controller_, 2, 3.5).playback_position, 3.5);
}

} // namespace
} // namespace vorma::app::audio_playback
