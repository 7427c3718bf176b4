/*
 * Runs the focus watch on the main window with a sleeper that returns at once, so that thirty
 * waits cost no time. Each test changes the fake window inside a chosen wait, then reads the
 * result, the number of waits and the calls made. The watch reports true only after it has raised
 * the window.
 */
#include "app/boot_welcome.h"

#include <gtest/gtest.h>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::app {
namespace {

// Counts waits instead of sleeping and lets a test change the window between them.
class StepSleeper final : public Sleeper {
 public:
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(int)> on_wait;
  void sleep_for(std::chrono::milliseconds duration) override {
    // Recorded before the callback runs, so the number passed on starts at 1 and counts the
    // current wait.
    waits.push_back(duration);
    if (on_wait) on_wait(static_cast<int>(waits.size()));
  }
};

using shell::testing::FakeShell;

// Focus is never lost, so the watch uses up its 30 waits and never pins the window on top.
TEST(WelcomeFocusKeeper, LeavesAFocusedWindowAlone) {
  FakeShell shell;
  auto main = shell.add_window("main");
  StepSleeper sleeper;
  EXPECT_FALSE(reclaim_main_window_focus(shell, sleeper));
  EXPECT_EQ(sleeper.waits.size(), 30u);
  EXPECT_FALSE(main->always_on_top);
  EXPECT_EQ(std::count(main->calls.begin(), main->calls.end(), "set_always_on_top(true)"), 0);
}

TEST(WelcomeFocusKeeper, RaisesTheWindowOnceWhenTheBrowserTakesFocus) {
  FakeShell shell;
  auto main = shell.add_window("main");
  StepSleeper sleeper;
  sleeper.on_wait = [&](int n) {
    if (n == 7) main->focused = false;  // about one second in
  };
  EXPECT_TRUE(reclaim_main_window_focus(shell, sleeper));
  // Seven waits lead up to the loss and one of 120 ms follows; the watch then ends instead of
  // going on to 30.
  ASSERT_EQ(sleeper.waits.size(), 8u);
  EXPECT_EQ(sleeper.waits.back(), std::chrono::milliseconds(120));
  // The order matters: pinned, focused, then unpinned, so the window doesn't stay above all
  // others.
  const std::vector<std::string> tail(main->calls.end() - 3, main->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"set_always_on_top(true)", "set_focus",
                                            "set_always_on_top(false)"}));
  EXPECT_FALSE(main->always_on_top);
}

TEST(WelcomeFocusKeeper, EndsWhenTheWindowGoesOrCannotAnswer) {
  FakeShell shell;
  auto main = shell.add_window("main");
  StepSleeper sleeper;
  sleeper.on_wait = [&](int n) {
    if (n == 3) main->closed = true;
  };
  EXPECT_FALSE(reclaim_main_window_focus(shell, sleeper));
  EXPECT_EQ(sleeper.waits.size(), 3u);

  FakeShell failing;
  auto window = failing.add_window("main");
  // A focus state that can't be read is not taken as lost: the watch runs its full length and
  // raises nothing.
  window->fail_reads = true;
  StepSleeper sleeper2;
  EXPECT_FALSE(reclaim_main_window_focus(failing, sleeper2));
  EXPECT_EQ(sleeper2.waits.size(), 30u);
  EXPECT_FALSE(window->always_on_top);
}

}  // namespace
}  // namespace vorma::app
