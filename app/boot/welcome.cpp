/*
 * Polls the main window's focus and, at the first clear loss, pins the window on top, focuses it,
 * holds briefly and unpins it.
 */
#include "app/boot/welcome.h"

#include <chrono>

#include "platform/shell/shell.h"

namespace vorma::app::boot {

namespace {
constexpr int kAttempts = 30;
constexpr std::chrono::milliseconds kPollInterval{150};
constexpr std::chrono::milliseconds kTopmostHold{120};
} // namespace

bool reclaim_main_window_focus(shell::Shell& shell, Sleeper& sleeper) {
  bool lost_focus = false;
  for (int attempt = 0; attempt < kAttempts && !lost_focus; ++attempt) {
    sleeper.sleep_for(kPollInterval);
    // Looked up afresh each round, so that a window gone meanwhile ends the watch.
    auto window = shell.window("main");
    if (!window) return false;
    auto focused = window->is_focused();
    // A failed question counts as "still focused": only a clear "no" acts.
    if (focused && !*focused) lost_focus = true;
  }
  if (!lost_focus) return false;
  // The loop's handle is out of scope here.
  auto window = shell.window("main");
  if (!window) return false;
  (void)window->set_always_on_top(true);
  (void)window->set_focus();
  sleeper.sleep_for(kTopmostHold);
  (void)window->set_always_on_top(false);
  return true;
}

} // namespace vorma::app::boot
