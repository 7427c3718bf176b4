// The one way the program ends: every exit request (SIGTERM, SIGINT, the
// tray's quit item) reaches `on_run_event`, which answers the first one once:
// it saves the window frame, hides the windows, marks the meeting being
// recorded as 'restarting' so that the next start resumes it, holds the exit
// back and leaves the slow teardown (staged update, spawned work) to a thread
// of its own, which ends the process with 0. Later requests, and requests
// during an in-app restart, are held back and otherwise ignored.
//
//   app.manage(std::make_shared<ProcessLifecycle>(real_process_actions(shell, launch),
//                                                 updater::staged_update_installer(app, slot)));
//   request_exit(app, 0);                         // on the UI thread
//   RunEvent ended = RunEvent::loop_exited();     // after the event loop returned
//   on_run_event(app, ended);
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::shell {
class Shell;
}

namespace vorma::app {

class AppHandle;
struct AppState;

// What installing a staged update gave.
struct InstallOutcome {
  enum class Kind { NoUpdate, Installed, Failed };
  Kind kind = Kind::NoUpdate;
  std::string version; // Installed and Failed
  std::string error;   // Failed

  static InstallOutcome no_update() { return {}; }
  static InstallOutcome installed(std::string version) {
    return {Kind::Installed, std::move(version), {}};
  }
  static InstallOutcome failed(std::string version, std::string error) {
    return {Kind::Failed, std::move(version), std::move(error)};
  }
};

// The outcome as log lines write it: `NoUpdate`, `Installed { version: "1.2" }`,
// `Failed { version: "1.2", error: "…" }` (texts quoted and escaped).
std::string install_outcome_text(const InstallOutcome& outcome);

// Installs an update that was downloaded and staged earlier; the updater
// (app/updater/install.h) provides it. When an installer starts, the process
// ends inside the call.
class StagedUpdateInstaller {
public:
  virtual ~StagedUpdateInstaller() = default;
  // `allow_elevation`: whether the installer may ask the user for rights.
  virtual InstallOutcome install_staged_update(bool allow_elevation) = 0;
};

// What ending or restarting the process does outside this module. The real
// forms end and relaunch the process; tests record the calls.
class ProcessActions {
public:
  virtual ~ProcessActions() = default;
  // Saves the main window's frame unless the onboarding runs; `tag` is "EXIT"
  // or "RESTART". Failures are logged inside.
  virtual void save_window_state(std::string_view tag) = 0;
  // Ends the speech engine's workers, the dictation worker and the child
  // processes, blocking until they have returned.
  virtual void shutdown_processes(AppState& state) = 0;
  // Runs `body` on a new thread nobody waits for.
  virtual Status spawn_detached(std::string_view name, std::function<void()> body) = 0;
  // Ends the process with `code` once the log is written. The real form never returns.
  virtual void end_process(int code) = 0;
  // Starts the same executable again with the same arguments in place of this
  // process. The real form never returns.
  virtual void relaunch() = 0;
};

// How the program was started: the executable and its arguments (the first
// being the program name as given).
struct LaunchCommand {
  std::string executable = "/proc/self/exe";
  std::vector<std::string> arguments;
};

// The running process's own command line, read from /proc/self/cmdline; the
// arguments are empty when it cannot be read.
LaunchCommand current_launch_command();

// The real actions over `app` and its shell, which must outlive them. Ending
// and relaunching first checkpoint the library (`checkpoint_library_for_exit`).
std::unique_ptr<ProcessActions> real_process_actions(AppHandle& app, LaunchCommand launch);

// Just before the process ends or replaces itself: copies the library's whole
// write-ahead log into `vorma.sqlite` and empties it, so that the file alone
// holds the library (a copy or backup of it, say). Bounded to about a second;
// a failure is logged and loses nothing, the log still holding every commit.
// Does nothing before the library is open.
void checkpoint_library_for_exit(AppHandle& app);

// The process-wide state of ending and restarting: registered once on the
// application handle before the event loop runs. Both flags are set by one
// atomic exchange and never cleared.
class ProcessLifecycle {
public:
  ProcessLifecycle(std::unique_ptr<ProcessActions> actions,
                   std::shared_ptr<StagedUpdateInstaller> updates)
      : actions_(std::move(actions)), updates_(std::move(updates)) {}

  ProcessActions& actions() const { return *actions_; }
  StagedUpdateInstaller& updates() const { return *updates_; }

  // Set by the first exit request that is handled.
  std::atomic<bool> exit_in_progress{false};
  // Set by the first `schedule_restart`; exit requests are held back from then on.
  std::atomic<bool> restart_scheduled{false};

private:
  std::unique_ptr<ProcessActions> actions_;
  std::shared_ptr<StagedUpdateInstaller> updates_;
};

// An event of the UI event loop's life, as the handler sees it.
struct RunEvent {
  enum class Kind { ExitRequested, Exit, Other };
  Kind kind = Kind::Other;
  // The code an exit request asks for.
  std::optional<int> code;

  static RunEvent exit_requested(std::optional<int> code) { return {Kind::ExitRequested, code}; }
  static RunEvent loop_exited() { return {Kind::Exit, std::nullopt}; }

  // Keeps the event loop running after an exit request.
  void prevent_exit() { held_back_ = true; }
  bool exit_prevented() const { return held_back_; }

private:
  RunEvent(Kind kind, std::optional<int> code) : kind(kind), code(code) {}
  bool held_back_ = false;
};

// Handles an exit request (on the UI thread) and the event loop's end; every
// other event is ignored. Without a registered `ProcessLifecycle` nothing is
// held back.
void on_run_event(AppHandle& app, RunEvent& event);

// The shutdown thread's body: installs a staged update (no elevation), ends
// the spawned work, then ends the process with 0 whatever code was asked for.
void run_exit_shutdown(AppHandle& app);

// An exit request from the program itself (signals, the tray), on the UI
// thread: handed to `on_run_event`, and when it does not hold the exit back,
// the event loop ends with `code`.
void request_exit(AppHandle& app, std::optional<int> code);

// The registered lifecycle, or null before `run` registered it.
std::shared_ptr<ProcessLifecycle> process_lifecycle(const AppHandle& app);

} // namespace vorma::app
