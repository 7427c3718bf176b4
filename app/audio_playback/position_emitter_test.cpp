/*
 * Drives the emitter by hand against a test output: pump() moves the audio on, ticks() runs the
 * emitter, and neither waits for real time. A recording callback collects the events, which
 * take_events() hands over and clears, so each check sees only what came since the last one.
 */
#include "app/audio_playback/position_emitter.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio_playback/testing/playing_output.h"
#include "app/audio_playback/worker.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_playback {
namespace {

constexpr std::uint32_t kRate = 16000;

class Emitter : public ::testing::Test {
protected:
  void SetUp() override {
    auto handle = spawn_playback_executor(std::make_shared<PlaybackController>(layer_->layer()));
    ASSERT_TRUE(handle);
    handle_ = *handle;
    emitter_.emplace(handle_, [this](std::string_view event, const PlaybackState& state) {
      // The rebuild's event is sent from inside an executor job, so the lists are locked here and
      // in take_events().
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(event));
      states_.push_back(state);
    });
  }

  void start(std::uint64_t token, double seconds, bool autoplay = true) {
    auto source = std::make_shared<const PlaybackSource>(
        samples_source(std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.5f), kRate));
    ASSERT_TRUE(start_playback_session(*handle_->controller, source, token, 0, autoplay));
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(emitter_->tick());
  }
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  std::size_t count(const std::vector<std::string>& events, std::string_view name) {
    return std::count(events.begin(), events.end(), name);
  }

  std::shared_ptr<testing::PlayingOutput> layer_ = std::make_shared<testing::PlayingOutput>();
  std::shared_ptr<PlaybackHandle> handle_;
  std::optional<PositionEmitter> emitter_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<PlaybackState> states_;
};

TEST_F(Emitter, ReportsPositionsAndAnnouncesEachEndOnce) {
  ticks(1);
  EXPECT_TRUE(take_events().empty()); // nothing loaded

  start(1, 1.0);
  // 1600 frames at 16000 Hz are the 0.1 s expected below.
  layer_->pump(1600);
  ticks(1);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"playback:position"}));
  EXPECT_DOUBLE_EQ(states_.back().playback_position, 0.1);

  layer_->pump(kRate);
  ticks(3);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"playback:ended"}));

  play_session(*handle_->controller, 1); // rewinds
  layer_->pump(1600);
  // This tick must see the session running again: it clears the mark left by the first end,
  // without which the second end would go unannounced.
  ticks(1);
  layer_->pump(kRate);
  ticks(2);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"playback:position", "playback:ended"}));
}

TEST_F(Emitter, APositionStuckForTwentyTicksRebuildsTheOutputOnce) {
  vorma::testing::LogCapture logs;
  start(1, 10.0);
  ticks(20); // the first tick starts the tracker; nineteen unchanged ones follow
  EXPECT_EQ(layer_->opened(), 1u);
  ticks(1);
  EXPECT_EQ(layer_->opened(), 2u);
  EXPECT_TRUE(
      logs.contains("audio_playback: playback frozen while playing; rebuilding output stream"));
  EXPECT_EQ(count(take_events(), "playback:state"), 1u);

  layer_->pump(100); // it moves again: the tracker starts afresh
  // The rebuild dropped the tracker, so these ticks make a new one and count to 19, one short of
  // another rebuild.
  ticks(20);
  EXPECT_EQ(layer_->opened(), 2u);
}

TEST_F(Emitter, NoRebuildNearTheEndOrWhilePaused) {
  // At most 0.2 s is ever left, so no freeze tracker is made, although 25 ticks would be enough to
  // trigger it.
  start(1, 0.2); // within 0.25 s of the end from the start
  ticks(25);
  start(2, 10.0, false);
  ticks(25);
  EXPECT_EQ(layer_->opened(), 1u);
}

TEST_F(Emitter, AnIdleOutputIsReleasedAfter450Ticks) {
  start(1, 1.0, false); // paused
  // The first tick makes the idle tracker at 0, so 450 ticks count to 449 and the next one
  // releases.
  ticks(450);
  EXPECT_EQ(layer_->open_sinks(), 1u);
  ticks(1);
  EXPECT_EQ(layer_->open_sinks(), 0u);

  // Play reopens the device and continues where the session was.
  EXPECT_TRUE(play_session(*handle_->controller, 1).playing);
  EXPECT_EQ(layer_->open_sinks(), 1u);

  // With nothing loaded the sink goes the same way.
  stop_session(*handle_->controller, 1);
  // One tick more than the limit, in case the first only restarts the tracker for a changed token.
  ticks(451);
  EXPECT_EQ(layer_->open_sinks(), 0u);
}

} // namespace
} // namespace vorma::app::audio_playback
