// The follower against the test PulseAudio daemon that scripts/test starts
// (tests/services/start-pulse.sh): a live capture on the real server, a
// second remapped microphone, and `pactl set-default-source` as the user's
// change of the default.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/audio_capture/capture_session.h"
#include "app/audio_capture/testing/fake_capture_engine.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/mic_follow.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/session_metrics.h"
#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::recording {
namespace {

using namespace std::chrono_literals;
using vorma::audio::testing::pactl;
using vorma::audio::testing::PulseTestEnv;

constexpr std::string_view kSecondMic = "vorma_follow_second_mic";

// Stands in for the speech engine with a session the fixture assigns by hand, so the follower
// reaches the live capture through the same engine lookup the app uses.
class SingleCaptureEngine final : public engine::NullSpeechEngine {
public:
  std::shared_ptr<audio_capture::CaptureSession> capture_session() const override {
    return capture;
  }
  std::shared_ptr<audio_capture::CaptureSession> capture;
};

class MicFollowLive : public ::testing::Test {
protected:
  MicFollowLive() : runtime_(1, 1), app_(shell_, runtime_) {}

  // Builds the recording from the outside in: server connection, second microphone, capture
  // engine, app state, live session and last the capture itself. Each step asserts, so a failure
  // ends the set-up before later steps depend on it.
  void SetUp() override {
    auto found = PulseTestEnv::find();
    if (!found) VORMA_SKIP_MISSING("no test PulseAudio server (tests/services/start-pulse.sh)");
    env_ = *found;
    auto connected = vorma::audio::connect_pulse("vorma-follow-tests");
    ASSERT_TRUE(connected) << connected.error().message;
    // Remaps the monitor of the feed sink as a one-channel source, which gives the server a second
    // microphone without hardware. pactl prints the index of the loaded module, and TearDown needs
    // it to unload the module again.
    module_ = pactl("load-module module-remap-source source_name=" + std::string(kSecondMic) +
                    " master=" + env_.mic_feed_sink +
                    ".monitor channels=1 \"source_properties='device.description=Second "
                    "device.form_factor=microphone'\"");
    ASSERT_FALSE(module_.empty()) << "could not make the second microphone";

    auto host = std::make_shared<audio_capture::testing::FakeCaptureHost>(*connected,
                                                                          dir_.path() / "audio");
    capture_.host = host;
    capture_.lanes = {std::make_shared<audio_capture::testing::FakeLaneSink>(),
                      std::make_shared<audio_capture::testing::FakeMuteGate>(),
                      std::make_shared<audio_capture::testing::FakeDictationTap>()};
    capture_.metrics = std::make_shared<metrics::SessionMetrics>();
    capture_.start_mp3 =
        [](std::uint64_t,
           const audio_capture::Mp3Paths&) -> std::shared_ptr<audio_capture::Mp3Writer> {
      return std::make_shared<audio_capture::testing::FakeMp3Writer>();
    };

    state_->session = std::make_shared<session::SessionRegistry>();
    state_->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                 settings::Settings{});
    app_.register_state(state_);
    app_.manage<engine::SpeechEngine>(engine_);
    {
      // The inner scope releases the session lock before the capture starts.
      auto session = state_->session->lock_session();
      ASSERT_TRUE(session::begin_if_idle(*session, {}, {}));
      session::GoLive live;
      live.meeting_id = "m1";
      live.tracking_handle = session::TrackingHandle{};
      // Kept because a pinned microphone counts for one recording only and has to carry its
      // generation.
      generation_ = session::go_live(*session, live);
    }
    Status started = audio_capture::start_capture(capture_, {});
    ASSERT_TRUE(started) << started.error().message;
    // Can only be filled now, since the live session exists once start_capture has succeeded.
    engine_->capture = audio_capture::live_session(capture_);
  }

  // GoogleTest runs this after a skipped or failed SetUp too, so module_ may be empty and the
  // pactl calls are then left out. The default source is set back before the module goes, so the
  // server is not left with a removed source as its default.
  void TearDown() override {
    follower_->stop();
    follower_->unwatch_default_source();
    engine_->capture.reset();
    audio_capture::stop_engine_capture(capture_);
    if (!module_.empty()) {
      (void)pactl("set-default-source " + env_.mic_source);
      (void)pactl("unload-module " + module_);
    }
    runtime_.shutdown();
  }

  // Needs a capture in the engine, as the pointer is dereferenced unchecked; the result is the id
  // of the source now open, not the one asked for.
  std::optional<std::string> capturing() { return engine_->capture->description().endpoint_id; }
  void round() { run_mic_follow_round(app_, *follower_); }

  PulseTestEnv env_;
  std::string module_;
  vorma::testing::TempFolder dir_{"vorma-mic-follow-live"};
  audio_capture::CaptureEngine capture_;
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<SingleCaptureEngine> engine_ = std::make_shared<SingleCaptureEngine>();
  // Has no thread of its own, so a switch happens only inside round() and the assertions between
  // rounds see a settled state.
  std::shared_ptr<MicFollower> follower_ = MicFollower::without_thread();
  std::uint64_t generation_ = 0;
};

// Covers the whole path with a real server event: the first round subscribes, pactl changes the
// default, the event raises the change notice, and the next round moves the capture. Taking the
// notice beforehand makes sure the wait is ended by this change and not by an older poke.
TEST_F(MicFollowLive, ARecordingOnTheDefaultMovesWithIt) {
  ASSERT_EQ(capturing(), env_.mic_source);
  round(); // nothing to do; the default source is watched from now on
  ASSERT_EQ(capturing(), env_.mic_source);
  (void)follower_->notices().change.take();

  (void)pactl("set-default-source " + std::string(kSecondMic));
  // The server's change event pokes the follower (a guard, not a timing expectation).
  EXPECT_TRUE(follower_->notices().change.wait_for(10s));
  round();
  EXPECT_EQ(capturing(), std::string(kSecondMic));
}

TEST_F(MicFollowLive, APinnedRecordingStays) {
  // The pin names the device, the recording's generation and the address of the capture session.
  // It picks the microphone already in use, so the first round has nothing to switch and the
  // second shows that the pin outweighs the new default.
  state_->recording->pinned_mic.pin(
      {env_.mic_source, generation_, reinterpret_cast<std::uintptr_t>(engine_->capture.get())});
  round();
  ASSERT_EQ(capturing(), env_.mic_source);

  (void)pactl("set-default-source " + std::string(kSecondMic));
  round();
  EXPECT_EQ(capturing(), env_.mic_source);
}

} // namespace
} // namespace vorma::app::recording
