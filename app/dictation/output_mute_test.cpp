/*
 * Exercises mute_other_audio and restore_output_mute, first over a fake audio system that refuses
 * to be muted, then over a real sink on a test PulseAudio server. The fixture hands an audio
 * system to the app handle, where the calls under test look it up. Outcomes are read from the
 * returned flag, the captured log lines and, on the server, the sink's own mute state. The flag
 * returned by the first call is what the second call goes by, so the server tests pass it on
 * unchanged.
 */
#include "app/dictation/output_mute.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/audio_capture/device_commands.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/audio/testing/fake_audio_system.h"
#include "platform/audio/testing/pulse_test_env.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/prerequisite.h"

namespace vorma::app::dictation {
namespace {

using vorma::audio::AudioSystem;
using vorma::audio::DeviceInfo;

class OutputMute : public ::testing::Test {
protected:
  // This body runs before the members are destroyed, so the runtime stops while the shell, the app
  // handle and the log capture still exist.
  ~OutputMute() override { runtime_.shutdown(); }
  void use(std::shared_ptr<AudioSystem> audio) {
    app_.manage(std::make_shared<audio_capture::AudioSystemHolder>(std::move(audio)));
  }
  bool warned(std::string_view text) const { return logs_.contains(text); }

  // Order matters here: app_ is built from shell_ and runtime_, so both are declared before it and
  // outlive it.
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::atomic<bool> active_{true};
  vorma::testing::LogCapture logs_;
};

// An output whose mute cannot be set (the fake has no mute).
std::shared_ptr<vorma::audio::testing::FakeAudioSystem> fake_output(bool muted) {
  auto audio = std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  DeviceInfo sink;
  sink.id = "speakers";
  audio->outputs = {sink};
  // The same id has to appear as the output, the default sink and the volume key, or the lookups
  // would not meet.
  audio->default_sink = "speakers";
  audio->volumes["speakers"] = {{0.0}, muted, false};
  return audio;
}

TEST_F(OutputMute, FailuresAreWarningsAndNothingIsRestored) {
  // No audio system has been handed to the app handle yet.
  EXPECT_FALSE(mute_other_audio(app_, active_));
  EXPECT_TRUE(warned("[dictation] mute other audio unavailable: no audio system"));

  auto none = std::make_shared<vorma::audio::testing::FakeAudioSystem>();
  OutputMute::use(none);
  EXPECT_FALSE(mute_other_audio(app_, active_));
  EXPECT_TRUE(warned("[dictation] mute other audio unavailable: No default audio output"));
}

TEST_F(OutputMute, TheSettingOfOthersIsLeftAlone) {
  auto audio = fake_output(false);
  use(audio);
  // The output reads as unmuted, so a mute is tried; the refusal turns the result into false, and
  // a later restore has nothing to lift.
  EXPECT_FALSE(mute_other_audio(app_, active_));
  EXPECT_TRUE(warned("[dictation] mute other audio failed: Cannot mute speakers"));

  // Emptied so that the check below sees only what the next call logs.
  logs_.clear();
  active_ = false; // switched off meanwhile: not even tried
  EXPECT_FALSE(mute_other_audio(app_, active_));
  EXPECT_TRUE(logs_.lines().empty());

  active_ = true;
  audio->volumes["speakers"].muted = true; // muted already
  EXPECT_FALSE(mute_other_audio(app_, active_));
  // With the volume unreadable, the mute state is unknown and the call gives up before trying to
  // mute.
  audio->fail_volume = "gone";
  EXPECT_FALSE(mute_other_audio(app_, active_));
  EXPECT_TRUE(warned("[dictation] mute other audio unavailable: Failed to read the output volume"));
}

TEST_F(OutputMute, OnlyADictationsOwnMuteIsLifted) {
  use(fake_output(false));
  // An unmute would log a warning on this fake, so the empty log shows that none was tried.
  restore_output_mute(app_, false);
  EXPECT_TRUE(logs_.lines().empty());
  restore_output_mute(app_, true);
  EXPECT_TRUE(warned("[dictation] restore audio mute failed: Cannot mute speakers"));
}

// Against the test sound server's default output.
class OutputMuteOnTheServer : public OutputMute {
protected:
  void SetUp() override {
    env_ = vorma::audio::testing::PulseTestEnv::find();
    if (!env_) VORMA_SKIP_MISSING("no test PulseAudio server");
    auto audio = vorma::audio::connect_pulse("vorma-tests");
    ASSERT_TRUE(audio) << audio.error().message;
    audio_ = *audio;
    use(audio_);
    // The sink's state lives on the server and outlasts a test, so each one starts from a known
    // unmuted output.
    ASSERT_TRUE(audio_->set_sink_mute(env_->system_sink, false));
  }
  void TearDown() override {
    // GoogleTest also calls this after a skipped or failed SetUp, when audio_ may still be null.
    if (audio_) (void)audio_->set_sink_mute(env_->system_sink, false);
  }
  bool muted() { return audio_->sink_volume(env_->system_sink).value().muted; }

  std::optional<vorma::audio::testing::PulseTestEnv> env_;
  std::shared_ptr<AudioSystem> audio_;
};

TEST_F(OutputMuteOnTheServer, MutesForTheDictationAndLiftsItAfter) {
  const bool ours = mute_other_audio(app_, active_);
  EXPECT_TRUE(ours);
  EXPECT_TRUE(muted());
  restore_output_mute(app_, ours);
  EXPECT_FALSE(muted());
}

TEST_F(OutputMuteOnTheServer, AnOutputMutedBeforehandStaysMuted) {
  ASSERT_TRUE(audio_->set_sink_mute(env_->system_sink, true));
  const bool ours = mute_other_audio(app_, active_);
  EXPECT_FALSE(ours);
  restore_output_mute(app_, ours);
  EXPECT_TRUE(muted());
}

TEST_F(OutputMuteOnTheServer, TheRestoreUnmutesWhateverHappenedMeanwhile) {
  const bool ours = mute_other_audio(app_, active_);
  ASSERT_TRUE(ours);
  // The mute in force at the end is no longer the one the dictation set, yet the flag alone
  // decides and the restore lifts it.
  ASSERT_TRUE(audio_->set_sink_mute(env_->system_sink, false)); // unmuted by hand
  ASSERT_TRUE(audio_->set_sink_mute(env_->system_sink, true));  // and muted again
  restore_output_mute(app_, ours);
  EXPECT_FALSE(muted());
}

} // namespace
} // namespace vorma::app::dictation
