/*
 * Checks the focus watch without real waiting. StepSleeper records each wait and calls the test's
 * hook, which changes the fake window just before the next poll reads it. The number of waits
 * therefore tells how many polls ran, and the window's call list shows whether it was raised.
 */
#include "app/boot/welcome.h"

#include <gtest/gtest.h>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::boot {
namespace {

// Counts waits instead of sleeping and lets a test change the window between them.
class StepSleeper final : public Sleeper {
public:
  std::vector<std::chrono::milliseconds> waits;
  // Receives the wait's number, counted from 1, after it has been recorded.
  std::function<void(int)> on_wait;
  void sleep_for(std::chrono::milliseconds duration) override {
    waits.push_back(duration);
    if (on_wait) on_wait(static_cast<int>(waits.size()));
  }
};

using shell::testing::FakeShell;
using shell::testing::FakeWindow;

// The main window as the welcome page leaves it: shown and focused.
std::shared_ptr<FakeWindow> add_focused_main(FakeShell& shell) {
  auto main = shell.add_window("main");
  main->update([](FakeWindow::State& s) { s.focused = true; });
  return main;
}

TEST(WelcomeFocusKeeper, LeavesAFocusedWindowAlone) {
  FakeShell shell;
  auto main = add_focused_main(shell);
  StepSleeper sleeper;
  EXPECT_FALSE(reclaim_main_window_focus(shell, sleeper));
  // Focus was never lost, so all the polls are used and there is no topmost hold.
  EXPECT_EQ(sleeper.waits.size(), 30u);
  EXPECT_FALSE(main->state().always_on_top);
  const auto calls = main->state().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_always_on_top(true)"), 0);
}

TEST(WelcomeFocusKeeper, RaisesTheWindowOnceWhenTheBrowserTakesFocus) {
  FakeShell shell;
  auto main = add_focused_main(shell);
  StepSleeper sleeper;
  sleeper.on_wait = [&](int n) {
    // About one second in.
    if (n == 7) main->update([](FakeWindow::State& s) { s.focused = false; });
  };
  EXPECT_TRUE(reclaim_main_window_focus(shell, sleeper));
  // Seven polls, the last one finding the focus gone at 7 × 150 = 1050 ms, plus the hold.
  ASSERT_EQ(sleeper.waits.size(), 8u);
  EXPECT_EQ(sleeper.waits.back(), std::chrono::milliseconds(120));
  const auto calls = main->state().calls;
  // The raise must be the last thing done to the window, in this order, with the pin released at
  // the end.
  const std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"set_always_on_top(true)", "set_focus",
                                            "set_always_on_top(false)"}));
  EXPECT_FALSE(main->state().always_on_top);
}

TEST(WelcomeFocusKeeper, EndsWhenTheWindowGoesOrCannotAnswer) {
  FakeShell shell;
  auto main = add_focused_main(shell);
  StepSleeper sleeper;
  sleeper.on_wait = [&](int n) {
    if (n == 3) main->update([](FakeWindow::State& s) { s.closed = true; });
  };
  EXPECT_FALSE(reclaim_main_window_focus(shell, sleeper));
  // The window closes during the third wait, and the poll right after it gives up.
  EXPECT_EQ(sleeper.waits.size(), 3u);

  FakeShell failing;
  auto window = failing.add_window("main");
  window->update([](FakeWindow::State& s) { s.fail_reads = true; });
  StepSleeper sleeper2;
  EXPECT_FALSE(reclaim_main_window_focus(failing, sleeper2));
  // A failed read is not a lost focus, so the watch runs its full length and raises nothing.
  EXPECT_EQ(sleeper2.waits.size(), 30u);
  EXPECT_FALSE(window->state().always_on_top);
}

} // namespace
} // namespace vorma::app::boot
