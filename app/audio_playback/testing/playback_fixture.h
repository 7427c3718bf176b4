// A library, a fake shell with a "main" window, and the application state's
// playback over the manual output layer, for the playback commands' tests.
//
//   class Load : public testing::PlaybackCommandTest {};
//   TEST_F(Load, ...) { auto state = call("audio_playback_play", {{"token", 1}}, body); }
#pragma once

#include <memory>
#include <string>

#include "app/audio_playback/controller.h"
#include "app/audio_playback/testing/playing_output.h"
#include "app/audio_playback/worker.h"
#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::audio_playback::testing {

class PlaybackCommandTest : public database::testing::LibraryTest {
protected:
  PlaybackCommandTest() : runtime_(1, 2), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    state_->audio_dir = dir_.path() / "audio";
    state_->session = std::make_shared<session::SessionRegistry>();
    auto playback = spawn_playback_executor(std::make_shared<PlaybackController>(layer_->layer()));
    ASSERT_TRUE(playback) << playback.error().message;
    state_->playback = *playback;
    app_.register_state(state_);
    shell_.add_window("main");
  }

  void TearDown() override { runtime_.shutdown(); }

  CommandResult call(const char* name, Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", app_);
    return body(context);
  }

  PlaybackController& controller() { return *state_->playback->controller; }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<PlayingOutput> layer_ = std::make_shared<PlayingOutput>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

} // namespace vorma::app::audio_playback::testing
