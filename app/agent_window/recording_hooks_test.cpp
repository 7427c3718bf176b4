#include "app/agent_window/recording_hooks.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/agent_window/ears/testing/fake_question_mic.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window {
namespace {

// The recording hotkey and the dictation toggle ask the registered hooks
// whether the assistant's question microphone is hearing a question.
TEST(AssistantRecordingHooks, ListeningFollowsTheQuestionMicrophone) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  register_assistant_recording_hooks(app);
  auto hooks = engine::recording_neighbours_of(app).assistant;
  EXPECT_FALSE(hooks->is_listening()) << "no windows' parts yet";

  auto parts = std::make_shared<WindowParts>();
  auto mic = std::make_shared<testing::FakeQuestionMic>();
  parts->listening->mic = mic;
  app.manage<WindowParts>(parts);
  EXPECT_FALSE(hooks->is_listening());
  mic->listening = true;
  EXPECT_TRUE(hooks->is_listening());
}

} // namespace
} // namespace vorma::app::agent_window
