#include "app/frame/window_commands.h"

#include <gtest/gtest.h>

#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app {
namespace {

using shell::testing::FakeWindow;

class WindowCommandsTest : public ::testing::Test {
protected:
  // Answers a synchronous command called from the window `label`.
  testing::Answers::Answer call(const std::string& name, const std::string& label = "main") {
    testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app, answers.call(name, Json::object(), label)));
    EXPECT_EQ(answers.count(), 1u);
    return answers.at(0);
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<FakeWindow> main = shell.add_window("main");
  std::shared_ptr<FakeWindow> dictation = shell.add_window("dictation");
};

TEST_F(WindowCommandsTest, ActOnTheCallingWindowOnly) {
  EXPECT_EQ(call("window_minimize", "dictation").value, nullptr);
  EXPECT_TRUE(dictation->state().minimized);
  EXPECT_FALSE(main->state().minimized);

  EXPECT_EQ(call("window_toggle_maximize", "dictation").value, nullptr);
  EXPECT_TRUE(dictation->state().maximized);
  EXPECT_FALSE(main->state().maximized);

  EXPECT_EQ(call("window_close", "dictation").value, nullptr);
  EXPECT_TRUE(dictation->state().closed);
  EXPECT_FALSE(main->state().closed);
  EXPECT_TRUE(main->state().calls.empty());
}

TEST_F(WindowCommandsTest, ToggleMaximizeFlipsTheState) {
  call("window_toggle_maximize");
  EXPECT_TRUE(main->state().maximized);
  call("window_toggle_maximize");
  EXPECT_FALSE(main->state().maximized);
  EXPECT_EQ(main->state().calls,
            (std::vector<std::string>{"is_maximized", "maximize", "is_maximized", "unmaximize"}));
}

TEST_F(WindowCommandsTest, ToggleMaximizeOnUnreadableStateMaximizes) {
  main->update([](FakeWindow::State& s) {
    s.maximized = true; // whatever it really is, an unreadable state counts as normal
    s.fail_reads = true;
  });
  EXPECT_EQ(call("window_toggle_maximize").value, nullptr);
  EXPECT_EQ(main->state().calls, (std::vector<std::string>{"is_maximized", "maximize"}));
}

TEST_F(WindowCommandsTest, IsMaximizedAnswersFalseWhenItCannotTell) {
  EXPECT_EQ(call("window_is_maximized").value, false);
  main->update([](FakeWindow::State& s) { s.maximized = true; });
  EXPECT_EQ(call("window_is_maximized").value, true);
  main->update([](FakeWindow::State& s) { s.fail_reads = true; });
  const auto unreadable = call("window_is_maximized");
  EXPECT_TRUE(unreadable.ok);
  EXPECT_EQ(unreadable.value, false);
  const auto gone = call("window_is_maximized", "no-such-window");
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.value, false);
}

TEST_F(WindowCommandsTest, FailedOperationsStillAnswerNull) {
  main->update([](FakeWindow::State& s) { s.fail_actions = true; });
  for (const char* name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    SCOPED_TRACE(name);
    const auto answer = call(name);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
  }
  for (const char* name : {"window_minimize", "window_toggle_maximize", "window_close"}) {
    const auto answer = call(name, "closed-long-ago");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
  }
}

TEST_F(WindowCommandsTest, FixedAnswers) {
  const std::pair<const char*, Json> cases[] = {
      {"permissions_open_keyboard_settings", nullptr},
      {"permissions_request_accessibility", true},
      {"app_get_environment", "production"},
      {"calendar_list_conferencing_providers", Json::array({"meet", "zoom", "teams"})},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    const auto answer = call(name);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, expected);
  }
}

} // namespace
} // namespace vorma::app
