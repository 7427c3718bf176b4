/*
 * Tests the chime in two layers: the samples and the playing loop directly, with a fake output and
 * sleepers that do not wait, then the public call with its setting and thread. The fake sink and
 * player record what was queued, paused and dropped, so no sound device is needed.
 */
#include "app/dictation/chime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "app/audio_playback/testing/fake_output.h"
#include "app/commands/testing/command_fixture.h"
#include "app/dictation/internal/chime_sound.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/testing/recording_sleeper.h"

namespace vorma::app::dictation {
namespace {

using audio_playback::testing::FakeOutputLayer;
using audio_playback::testing::read_all;

// Runs `on_pause` at each pause instead of waiting.
struct HookSleeper final : Sleeper {
  std::function<void()> on_pause;
  int pauses = 0;
  // Ignores the duration. on_pause must be set first, because calling an empty std::function
  // throws.
  void sleep_for(std::chrono::milliseconds) override {
    ++pauses;
    on_pause();
  }
};

TEST(ChimeSound, TwoShortQuietNotesThatStartAndEndSilent) {
  for (const Chime chime : {Chime::Start, Chime::Stop}) {
    const auto samples = internal::chime_samples(chime);
    // 7200 samples in 150 ms make 48000 samples a second.
    EXPECT_EQ(samples.size(), 7200u); // 150 ms
    EXPECT_EQ(samples.front(), 0.0f);
    EXPECT_NEAR(samples.back(), 0.0f, 1e-3);
    // Compares absolute values, so a peak below zero counts too.
    const float peak =
        std::abs(*std::max_element(samples.begin(), samples.end(),
                                   [](float a, float b) { return std::abs(a) < std::abs(b); }));
    EXPECT_GT(peak, 0.2f);
    EXPECT_LE(peak, 0.25f);
  }
  EXPECT_NE(internal::chime_samples(Chime::Start), internal::chime_samples(Chime::Stop));
}

TEST(ChimeSound, PlaysToItsEndAndLetsTheOutputGo) {
  FakeOutputLayer layer;
  HookSleeper sleeper;
  // An empty queue is how the player shows that the sound has ended, so the loop stops after its
  // first pause.
  sleeper.on_pause = [&] { layer.last_sink()->last_player()->set_queued(0); };
  ASSERT_TRUE(internal::play_chime(layer, Chime::Start, sleeper));
  EXPECT_EQ(sleeper.pauses, 1);
  ASSERT_EQ(layer.sink_count(), 1u);
  const auto player = layer.last_sink()->last_player();
  EXPECT_FALSE(player->paused());
  EXPECT_TRUE(player->dropped());
  EXPECT_TRUE(layer.last_sink()->dropped());
  // The queued sound is read back whole, which shows that it reaches the player unchanged.
  EXPECT_EQ(read_all(*player->take_sound(0)), internal::chime_samples(Chime::Start));
}

TEST(ChimeSound, GivesUpWhenTheEndIsNeverHeard) {
  FakeOutputLayer layer;
  vorma::testing::RecordingSleeper sleeper;
  ASSERT_TRUE(internal::play_chime(layer, Chime::Stop, sleeper));
  // Integer division makes this 7 + 25 = 32 pauses. The queue never empties here, so this limit is
  // what ends the loop, and the call still reports success.
  EXPECT_EQ(sleeper.waits().size(), 150u / 20 + 25);
  EXPECT_TRUE(layer.last_sink()->dropped());

  // A stream that fails during playback ends the loop at the next check instead of using up the
  // pauses, and is not reported as an error either.
  HookSleeper failing;
  failing.on_pause = [&] { layer.last_sink()->fail_stream("Entity killed"); };
  ASSERT_TRUE(internal::play_chime(layer, Chime::Stop, failing));
  EXPECT_EQ(failing.pauses, 1);
}

TEST(ChimeSound, NoOutputDeviceIsAnError) {
  FakeOutputLayer layer;
  layer.set_device(std::nullopt);
  vorma::testing::RecordingSleeper sleeper;
  auto played = internal::play_chime(layer, Chime::Start, sleeper);
  ASSERT_FALSE(played);
  EXPECT_EQ(played.error().message, "no audio output device");
  // The missing device is noticed before any sink is opened.
  EXPECT_EQ(layer.sink_count(), 0u);
}

class DictationChime : public commands::testing::LibraryCommandTest {
protected:
  // Must run before the chime is requested, as it supplies both the settings store and the output.
  // The registered fake layer takes precedence over the sound server.
  void enable(bool on) {
    settings::Settings s;
    s.dictation_sound_enabled = on;
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", s);
    app_.manage<audio_playback::OutputLayer>(layer_);
  }
  std::shared_ptr<FakeOutputLayer> layer_ = std::make_shared<FakeOutputLayer>();
};

TEST_F(DictationChime, SilentWhenTheSoundIsOff) {
  enable(false);
  play_dictation_chime(app_, Chime::Start);
  // Can be checked at once: with the setting off, the call returns before it hands any work to the
  // pool.
  EXPECT_EQ(layer_->sink_count(), 0u);
}

TEST_F(DictationChime, PlaysOnTheBlockingPool) {
  enable(true);
  play_dictation_chime(app_, Chime::Stop);
  // The caller is back at once; the blocking pool opens the output.
  for (int i = 0; i < 500 && !(layer_->last_sink() && layer_->last_sink()->last_player()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(layer_->last_sink() && layer_->last_sink()->last_player());
  // Empties the queue so that the pool's task sees the end and finishes, rather than running
  // through all its pauses.
  layer_->last_sink()->last_player()->set_queued(0);
}

} // namespace
} // namespace vorma::app::dictation
