/*
 * Drives the device commands against a capture made by a test rig, with an engine that hands out
 * that capture and a fake shell that records emitted events. The fixture joins these in one
 * application handle; tests go through `call` and then look at the answer, the stored pin, the
 * logs and the capture's output fields. Output switches run on the runtime's pool, so a test
 * drains the runtime before checking their result. Microphone pins are stored during the call and
 * need no drain.
 */
#include "app/recording/device_commands.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/audio_capture/testing/capture_rig.h"
#include "app/engine/speech_engine.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/recording/mic_follow.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

// An engine whose only answer is its capture.
class CaptureEngine final : public engine::NullSpeechEngine {
public:
  std::shared_ptr<audio_capture::CaptureSession> capture_session() const override {
    return capture;
  }
  // Null until `start_capture` fills it, which is how a test gets the case of no running capture.
  std::shared_ptr<audio_capture::CaptureSession> capture;
};

// The order of the members matters: `app_` is built from `shell_` and `runtime_`, so those two are
// declared before it. The constructor body then registers the state, engine and follower that the
// commands look up through the handle.
class DeviceCommands : public ::testing::Test {
protected:
  DeviceCommands() : runtime_(1, 1), app_(shell_, runtime_) {
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    app_.manage<engine::SpeechEngine>(engine_);
    app_.manage<MicFollower>(follower_);
  }
  // Stops the runtime while the handle and the state still exist, since pool tasks hold the handle
  // by reference.
  ~DeviceCommands() override { runtime_.shutdown(); }

  // A live recording with valid call tracking; answers its generation.
  std::uint64_t go_live() {
    // The session has to be idle here, so a test that goes live repeatedly calls `stop` in
    // between.
    auto session = state_->session->lock_session();
    EXPECT_TRUE(session::begin_if_idle(*session, {}, {}));
    session::GoLive live;
    live.meeting_id = "m1";
    live.tracking_handle = session::TrackingHandle{};
    return session::go_live(*session, live);
  }
  void stop() { state_->session->lock_session()->meeting_id.reset(); }

  // Puts the rig's live capture into the engine, so the commands and the test's checks work on the
  // same object.
  void start_capture() {
    ASSERT_TRUE(audio_capture::start_capture(*rig_.engine, {}));
    engine_->capture = audio_capture::live_session(*rig_.engine);
  }

  // A command name other than the two setters falls through to the pending-meeting getter.
  CommandResult call(std::string command, Json args) {
    CommandContext context(command, std::move(args), "main", app_);
    if (command == "recording_set_mic") return recording_set_mic_command(context);
    if (command == "recording_set_system_output")
      return recording_set_system_output_command(context);
    return get_pending_recording_meeting_command(context);
  }

  engine::PinnedMicSlot::Pin pin() const { return state_->recording->pinned_mic.current(); }

  audio_capture::testing::CaptureRig rig_;
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<CaptureEngine> engine_ = std::make_shared<CaptureEngine>();
  // With no thread of its own the follower leaves its notices in place, and the test can take them
  // and see what was signalled.
  std::shared_ptr<MicFollower> follower_ = MicFollower::without_thread();
};

TEST_F(DeviceCommands, SetMicPinsOnlyForTheLiveGeneration) {
  struct Case {
    std::string name;
    bool live;
    // Added to the unsigned live generation; with a live generation of 5, a delta of -1 asks for
    // generation 4.
    int generation_delta; // against the live generation
    Json device;
    bool applied;
    std::string log;
  };
  const Case cases[] = {
      {"pin", true, 0, "usb-mic", true, "device=usb-mic applied=yes"},
      {"automatic", true, 0, nullptr, true, "device=auto applied=yes"},
      {"older session", true, -1, "usb-mic", false, "device=usb-mic applied=no"},
      {"stopped session", false, 0, "usb-mic", false, "device=usb-mic applied=no"},
  };
  // Started once, ahead of the loop, so the cases share one capture address to compare pins with.
  start_capture();
  const auto instance = reinterpret_cast<std::uintptr_t>(engine_->capture.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t live = go_live();
    if (!c.live) stop();
    // A recognisable old pin. A refused command has to leave its three values untouched, while an
    // applied one replaces them all. The notice taken below clears anything an earlier case left.
    const engine::PinnedMicSlot::Pin earlier{"earlier", 99, 7};
    state_->recording->pinned_mic.pin(earlier);
    (void)follower_->notices().choice.take();
    const std::uint64_t generation = live + c.generation_delta;

    vorma::testing::LogCapture logs;
    // A null device passes through as an empty optional, which the command logs as "auto" and
    // stores as a pin without a device.
    auto answer = call("recording_set_mic", Json{{"generation", generation}, {"device", c.device}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, OrderedJson(c.applied));
    EXPECT_TRUE(logs.contains(fmt::format("mic gen={} {}", generation, c.log)));
    // An applied choice reaches the follower as a choice, not as a change.
    EXPECT_EQ(follower_->notices().choice.take(), c.applied);
    EXPECT_FALSE(follower_->notices().change.take());
    const auto now = pin();
    if (c.applied) {
      EXPECT_EQ(now.device,
                c.device.is_null() ? std::nullopt : std::optional(c.device.get<std::string>()));
      EXPECT_EQ(now.generation, generation);
      EXPECT_EQ(now.capture_instance, instance);
      // The follower gets the pin only for this session and this capture.
      EXPECT_EQ(state_->recording->pinned_mic.pinned_mic_for(generation, instance), now.device);
      EXPECT_FALSE(state_->recording->pinned_mic.pinned_mic_for(generation + 1, instance));
    } else {
      EXPECT_EQ(now.device, earlier.device);
      EXPECT_EQ(now.generation, earlier.generation);
      EXPECT_EQ(now.capture_instance, earlier.capture_instance);
    }
    // Returns the session to idle for the next case; for the stopped case this repeats a reset
    // that has no further effect.
    stop();
  }
}

// A live session is enough to pin a microphone. The null capture pointer turns into instance 0.
TEST_F(DeviceCommands, SetMicWithoutACaptureRecordsNoCaptureInstance) {
  const auto generation = go_live();
  auto answer = call("recording_set_mic", Json{{"generation", generation}, {"device", "usb-mic"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(true));
  EXPECT_EQ(pin().capture_instance, 0u);
}

TEST_F(DeviceCommands, SetSystemOutputStartsTheSwitchOnlyForTheLiveCapture) {
  const auto generation = go_live();
  vorma::testing::LogCapture logs;
  // No capture runs: refused even for the live generation.
  auto answer =
      call("recording_set_system_output", Json{{"generation", generation}, {"output", "headset"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(false));

  start_capture();
  answer = call("recording_set_system_output",
                Json{{"generation", generation + 1}, {"output", "headset"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(false));
  // Neither refusal may log this line: the first call ends at the missing capture and the second
  // at the generation check, both ahead of the log.
  EXPECT_FALSE(logs.contains("system output gen="));

  answer =
      call("recording_set_system_output", Json{{"generation", generation}, {"output", "headset"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(true));
  EXPECT_TRUE(logs.contains(fmt::format("system output gen={} output=headset", generation)));
  // The command answered true when the task was queued; the device and the request can be checked
  // once the pool has finished.
  app::testing::drain(runtime_);
  EXPECT_EQ(engine_->capture->output_in_use(), "headset");
  EXPECT_EQ(audio_capture::shared_text_get(engine_->capture->requested_output), "headset");
  // The page hears which device is now in use.
  const auto emitted = shell_.emitted();
  EXPECT_TRUE(std::any_of(emitted.begin(), emitted.end(),
                          [](const auto& e) { return e.event == "recording:outlook"; }));

  // A null output withdraws the earlier "headset" request. This fixture has no settings store, so
  // there is no saved fallback either, and `requested_output` ends up empty.
  answer =
      call("recording_set_system_output", Json{{"generation", generation}, {"output", nullptr}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(true));
  EXPECT_TRUE(logs.contains(fmt::format("system output gen={} output=default", generation)));
  app::testing::drain(runtime_);
  EXPECT_FALSE(audio_capture::shared_text_get(engine_->capture->requested_output));
}

TEST_F(DeviceCommands, ANewSavedOutputMovesTheCaptureUnlessTheMenuPickedOneForIt) {
  auto saved = settings::default_settings();
  saved.system_audio_output = settings::SystemAudioOutput{"headset", "Headset"};
  state_->settings =
      std::make_shared<settings::SettingsStore>(rig_.dir.path() / "settings.json", saved);
  // No capture runs: nothing to move.
  apply_saved_output_to_capture(app_);
  app::testing::drain(runtime_);
  // The function returns before it queues a task, so no outlook is published.
  EXPECT_TRUE(shell_.emitted().empty());

  const auto generation = go_live();
  start_capture();
  // Guards the check below: had the capture begun on the headset, the move would prove nothing.
  ASSERT_NE(engine_->capture->output_in_use(), "headset");
  apply_saved_output_to_capture(app_);
  app::testing::drain(runtime_);
  EXPECT_EQ(engine_->capture->output_in_use(), "headset");
  const auto emitted = shell_.emitted();
  EXPECT_TRUE(std::any_of(emitted.begin(), emitted.end(),
                          [](const auto& e) { return e.event == "recording:outlook"; }));

  // The user picked the speakers for this capture: a later saved output is
  // only its fallback.
  ASSERT_TRUE(call("recording_set_system_output",
                   Json{{"generation", generation}, {"output", "speakers"}}));
  // The menu's switch must finish first, because the next call reads `requested_output` from the
  // capture. It then finds "speakers" and passes it on, with "headset" as the fallback.
  app::testing::drain(runtime_);
  apply_saved_output_to_capture(app_);
  app::testing::drain(runtime_);
  EXPECT_EQ(engine_->capture->output_in_use(), "speakers");
}

// Both commands read the generation before anything else, so the error comes back although no
// session or capture exists. The key "device" is irrelevant to the output command here.
TEST_F(DeviceCommands, AMissingGenerationIsRejected) {
  for (std::string command : {"recording_set_mic", "recording_set_system_output"}) {
    auto answer = call(command, Json{{"device", "usb-mic"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "command " + command + " missing required key generation");
  }
}

// Without a parked start the answer is a JSON null, not an error. Once one is parked, its meeting
// id comes back as a plain string.
TEST_F(DeviceCommands, PendingMeetingIsTheParkedStartsMeeting) {
  auto answer = call("get_pending_recording_meeting", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(nullptr));

  ASSERT_TRUE(state_->session->pending().set_pending_start(
      session::PendingRecording{session::StartRequest{.kind = 2, .meeting_id = "m7"}, {}}));
  answer = call("get_pending_recording_meeting", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson("m7"));
}

} // namespace
} // namespace vorma::app::recording
