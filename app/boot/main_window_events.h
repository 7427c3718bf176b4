// What the main window's native events do. The front end hears when the
// window is maximized, focused or the desktop turns light or dark; closing
// the window only hides it (the process and its services keep running);
// files dropped on it are imported; and bringing it forward restarts the
// built-in model's idle countdown, nudges the sync service and retries the
// global shortcuts that failed.
//
//   install_main_window_event_handler(app);  // at start-up, once the state is registered
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::boot {

// The other services a focus gain or a drop reaches.
struct MainWindowServices {
  // Clears the idle manager's idle_since.
  std::function<void(AppHandle&)> clear_idle_since;
  // Wakes the sync scheduler (which ignores a nudge that comes too soon).
  std::function<void(AppHandle&)> nudge_sync;
  // Starts the retry of the global shortcuts that failed to register.
  std::function<void(AppHandle&)> retry_failed_hotkeys;
  // Admits dropped files and folders to the import queue; called on the blocking pool.
  std::function<void(AppHandle&, const std::vector<std::filesystem::path>&)> import_paths;
};

// The services of this program.
MainWindowServices program_main_window_services();

// Sends `value` as the literal true or false to every window; a failure of
// the event channel is dropped.
void emit_bool_event(AppHandle& app, std::string_view event, bool value);

class MainWindowEvents {
public:
  MainWindowEvents(AppHandle& app, MainWindowServices services)
      : app_(app), services_(std::move(services)) {}

  // On the main thread, one event at a time; never fails:
  // - Resized: `window:maximized` when the maximized state (a failed read is
  //   not maximized) differs from the last one sent;
  // - CloseRequested: the close is prevented and the window hidden;
  // - Focused: `window:focus-changed`; on a gain, with the state, the idle
  //   countdown restarts and sync is nudged, and, state or not, failed
  //   hotkeys are retried;
  // - FileDrop: the paths, in order, go to the import on the blocking pool;
  // - ThemeChanged: with the state, `theme:resolved` with the preference
  //   resolved against the desktop's new theme.
  void on_main_window_event(shell::WindowEvent& event);

private:
  void on_focus(bool gained);
  void on_theme(shell::Theme theme);

  AppHandle& app_;
  MainWindowServices services_;
  bool maximized_ = false; // as last sent
};

// Makes a `MainWindowEvents` the main window's event handler. Fails when
// there is no main window or the shell reports none of its events.
Status
install_main_window_event_handler(AppHandle& app,
                                  MainWindowServices services = program_main_window_services());

} // namespace vorma::app::boot
