// The main window at boot and the front end's readiness. The window is created
// hidden at the frame the user last left it in; the front end says when its
// first screen is drawn (`boot_show_window`), and only then is the window shown
// (unless the user asked for a hidden start). Two process-wide cells carry the
// readiness and the boot mode to whoever waits on them.
//
//   auto main = create_main_window(shell, window_state_folder());
//   boot_mode_cell().publish(BootMode::App);
//   ensure_main_window_on_screen(shell);  // tray, notifications, second launch
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/command_result.h"
#include "app/frame/window_state.h"
#include "platform/shell/shell.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::boot {

// Whether the front end opens the application or the onboarding.
enum class BootMode { App, Onboarding };
// "App" or "Onboarding", as log lines write it.
std::string_view boot_mode_name(BootMode mode);

// A value any number of threads can wait on. Each change wakes every waiter; a
// waiter that comes later sees the current value at once.
template <class T> class WatchedValue {
public:
  explicit WatchedValue(T initial) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    {
      std::lock_guard lock(mutex_);
      value_ = std::move(value);
    }
    changed_.notify_all();
  }
  // Waits until `done(value)` holds or `deadline` passes (never, without one);
  // returns the last value seen.
  template <class Done>
  T wait_until(Done done, std::optional<std::chrono::steady_clock::time_point> deadline) const {
    std::unique_lock lock(mutex_);
    if (deadline)
      changed_.wait_until(lock, *deadline, [&] { return done(value_); });
    else
      changed_.wait(lock, [&] { return done(value_); });
    return value_;
  }

private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  T value_;
};

// Becomes true when the front end has drawn its first screen; never goes back.
class FrontendReadyCell {
public:
  bool is_ready() const { return value_.get(); }
  void mark_ready() { value_.set(true); }
  // Returns once the cell is true or `timeout` has passed; true when it is.
  // A timeout too long to add to the clock waits without a limit.
  bool wait_for(std::chrono::nanoseconds timeout) const;

private:
  WatchedValue<bool> value_{false};
};

// Undecided until start-up publishes the boot mode; App again once the
// onboarding is completed.
class BootModeCell {
public:
  std::optional<BootMode> current() const { return value_.get(); }
  void publish(BootMode mode) { value_.set(mode); }
  // Waits, without a time limit, until a mode is published.
  BootMode wait() const;

private:
  WatchedValue<std::optional<BootMode>> value_{std::nullopt};
};

// The process-wide cells, created on first use.
FrontendReadyCell& frontend_ready_cell();
BootModeCell& boot_mode_cell();
// Publishes App (`is_app`) or Onboarding to the process-wide boot-mode cell.
void publish_boot_mode(bool is_app);
// True while the onboarding runs; the main window's frame is not saved then.
std::atomic<bool>& onboarding_flag();

// Completes when the process-wide front end is ready or `timeout` has passed,
// whichever comes first; the caller does not learn which.
void wait_for_frontend_ready(std::chrono::milliseconds timeout);

// The hidden main window's options: its saved frame when that lies on a
// monitor (monitors all of one scale), else the default size fitted to the
// primary monitor and centred on it. The minimum size is fitted too. Logs
// which of the two was chosen.
shell::WindowOptions main_window_options(const std::optional<SavedWindowState>& saved,
                                         std::span<const shell::Monitor> monitors);

// Creates the main window, hidden, from the saved frame in `state_folder`'s
// window-state file (nothing: the default frame), with `on_main_page_load` as
// its page-load handler. Logs "Main window created"; a failure reads "Failed
// to create main window: <the shell's error>".
Result<std::shared_ptr<shell::Window>>
create_main_window(shell::Shell& shell, const std::optional<std::filesystem::path>& state_folder);

// Raises the main window's minimum size once the application (not the
// onboarding) is shown. Without a main window, or on failure, nothing happens.
void apply_app_mode_min_size(shell::Shell& shell);

// Brings the main window back to the user: on a monitor (recentred on the
// primary work area when it overlaps none), shown and focused. Every failure
// is logged or ignored; without a main window nothing happens.
void ensure_main_window_on_screen(shell::Shell& shell);

// A second launch of the program: its arguments and folder have no effect,
// the running instance's main window comes forward.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>& arguments,
                        const std::filesystem::path& working_folder);

// The main window's page-load handler: records "page_load_started" or
// "page_load_finished" for each load of its page.
void on_main_page_load(shell::PageLoad load);

// Saves the main window's size and position before an exit or a restart,
// unless `onboarding`; a failure is logged with `tag` ("EXIT", "RESTART").
void save_window_state_unless_onboarding(shell::Shell& shell,
                                         const std::optional<std::filesystem::path>& state_folder,
                                         bool onboarding, std::string_view tag);
// The same with the process-wide onboarding flag and the shell's configuration folder.
void save_window_state_unless_onboarding(shell::Shell& shell, std::string_view tag);

// The body of `boot_show_window` once the application state is known: marks
// the front end ready and shows and focuses the main window, except in App
// mode with a hidden start. Without a main window nothing happens. Answers null.
CommandResult boot_show_window_body(shell::Shell& shell, FrontendReadyCell& ready, bool app_mode,
                                    bool start_hidden);

// The body of `boot_get_mode`: waits for the mode, then answers "app" or "onboarding".
CommandResult boot_get_mode_body(const BootModeCell& cell);
// `boot_get_mode` over the process-wide cell.
CommandResult boot_get_mode_command(CommandContext& call);

} // namespace vorma::app::boot
