#include "app/agent_window/recording_hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "app/agent_window/ears/question_mic.h"
#include "app/agent_window/window/parts.h"
#include "app/dictation/dictation_manager.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::agent_window {
namespace {

// A question microphone that only answers whether it listens.
class ListeningMic final : public QuestionMic {
public:
  std::atomic<bool> listening{false};

  bool can_listen() override { return true; }
  Status open_question_mic(AppHandle&) override { return {}; }
  Result<LiveText> open_with(AppHandle&, std::uint64_t, std::int32_t,
                             std::optional<std::string>) override {
    return fail("not here");
  }
  Result<QuestionHeard> close_question_mic(AppHandle&) override { return fail("not here"); }
  void collect_ended_session(AppHandle&) override {}
  void stop(AppHandle&) override {}
  void stop_streaming(AppHandle&) override {}
  void finish_streaming(AppHandle&) override {}
  bool is_listening() override { return listening.load(); }
  bool awaiting_listener() override { return false; }
};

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
  auto mic = std::make_shared<ListeningMic>();
  parts->listening->mic = mic;
  app.manage<WindowParts>(parts);
  EXPECT_FALSE(hooks->is_listening());
  mic->listening = true;
  EXPECT_TRUE(hooks->is_listening());
}

} // namespace
} // namespace vorma::app::agent_window
