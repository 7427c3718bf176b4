/*
 * Takes the application from an exit request to the end of its process. The first request is held
 * back, the windows vanish, and a detached "exit" thread installs a staged update, stops
 * background work and helper processes, checkpoints the library and ends the process. If the event
 * loop ends by itself, a shorter teardown runs in place. The shared ProcessLifecycle carries the
 * flags that keep the handler from starting twice or during a restart, and its ProcessActions
 * perform the steps that touch the real process.
 */
#include "app/frame/exit.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/boot/window.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/crash_hook.h"
#include "app/frame/logging.h"
#include "app/frame/restart.h"
#include "app/frame/shutdown_processes.h"
#include "app/frame/state.h"
#include "app/llm/yield_gate_task.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app";
constexpr auto kLogFlushTimeout = std::chrono::seconds(2);
// Well under the busy timeout of a launch that races the exit and waits on
// the library's locks meanwhile.
constexpr auto kExitCheckpointBudget = std::chrono::milliseconds(1000);

// JSON quoting escapes quotes and control characters, so an error text with line breaks stays on
// one log line.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Holds the application by reference, so the handle must outlive this object.
class RealProcessActions final : public ProcessActions {
public:
  RealProcessActions(AppHandle& app, LaunchCommand launch)
      : app_(app), launch_(std::move(launch)) {}

  void save_window_state(std::string_view tag) override {
    boot::save_window_state_unless_onboarding(app_.shell(), tag);
  }
  void shutdown_processes(AppState& state) override { app::shutdown_processes(state); }
  Status spawn_detached(std::string_view name, std::function<void()> body) override {
    VORMA_ASSIGN_OR_RETURN(auto thread, NamedThread::spawn(std::string(name), std::move(body)));
    // Nobody joins the thread, so whatever the body refers to has to outlive it.
    thread.detach();
    return {};
  }
  void end_process(int code) override {
    // The checkpoint logs its result, so it must come before the log is flushed.
    checkpoint_library_for_exit(app_);
    flush_file_log(kLogFlushTimeout);
    // _Exit does not flush the C streams; buffered output would be lost without these calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // Other threads may still run (the event loop among them): end without
    // static destructors under their feet.
    std::_Exit(code);
  }
  void relaunch() override {
    checkpoint_library_for_exit(app_);
    // Comes back only with an error. The checkpoint has to be done before it, as a successful
    // relaunch leaves no later chance.
    const Error failed = relaunch_process(launch_);
    // This process has already ended its spawned work; it cannot go on.
    log::error("vorma_app::restart", "{}", failed.message);
    end_process(1);
  }

private:
  AppHandle& app_;
  const LaunchCommand launch_;
};

void hide_every_window(shell::Shell& shell) {
  // A window may be gone between the listing and the lookup, hence the null check. A failed hide
  // is ignored, since the process is ending anyway.
  for (const auto& label : shell.window_labels())
    if (auto window = shell.window(label)) (void)window->hide();
}

void on_exit_requested(AppHandle& app, ProcessLifecycle& lifecycle, RunEvent& event) {
  // Tested before the exit flag is touched, so a request during a restart leaves no mark and the
  // loop keeps running for the restart.
  if (lifecycle.restart_scheduled.load()) {
    log::info(kTarget, "[EXIT] ExitRequested during a restart, ignoring");
    event.prevent_exit();
    return;
  }
  // Sets and tests in one atomic step: of two requests at the same moment, one sees false and goes
  // on.
  if (lifecycle.exit_in_progress.exchange(true)) {
    log::info(kTarget, "[EXIT] ExitRequested re-entry — already handling, ignoring");
    event.prevent_exit();
    return;
  }
  log::info(kTarget, "[EXIT] ExitRequested fired — running shutdown handlers");
  lifecycle.actions().save_window_state("EXIT");
  hide_every_window(app.shell());
  if (auto state = app.state(); state && state->db)
    mark_live_meeting_restarting(*state->db);
  else
    log::warn(kTarget, "[EXIT] AppState not available — skipping restart marker");
  event.prevent_exit();
  // The slow work leaves the event handler at once. As the exit has just been prevented, a thread
  // that fails to start would leave a hidden process running, so that failure is fatal.
  if (auto started = lifecycle.actions().spawn_detached("exit", [&app] { run_exit_shutdown(app); });
      !started)
    fatal_start(
        fmt::format("failed to spawn the exit shutdown thread: {}", started.error().message));
}

void on_loop_exited(AppHandle& app, ProcessLifecycle* lifecycle) {
  log::info(kTarget, "[EXIT] RunEvent::Exit — process teardown (quit bypassed our handler)");
  // The process is ending as surely as through the handler: a later launch
  // must hear "exiting" and start anew, not hand over to a process that goes.
  if (lifecycle != nullptr) lifecycle->exit_in_progress = true;
  // Same order as in run_exit_shutdown: background threads, then the gate, then the helper
  // processes.
  finish_background_threads(app);
  llm::stop_yield_gate(app);
  if (auto state = app.state()) {
    if (lifecycle != nullptr)
      lifecycle->actions().shutdown_processes(*state);
    else
      shutdown_processes(*state);
  }
}

} // namespace

std::string install_outcome_text(const InstallOutcome& outcome) {
  switch (outcome.kind) {
  case InstallOutcome::Kind::NoUpdate: return "NoUpdate";
  case InstallOutcome::Kind::Installed:
    // Doubled braces print as single ones: version 1.2 gives Installed { version: "1.2" }.
    return fmt::format("Installed {{ version: {} }}", quoted(outcome.version));
  case InstallOutcome::Kind::Failed:
    return fmt::format("Failed {{ version: {}, error: {} }}", quoted(outcome.version),
                       quoted(outcome.error));
  }
  return "NoUpdate";
}

LaunchCommand current_launch_command() {
  LaunchCommand launch;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Each argument ends with a NUL, the last one too.
  std::size_t start = 0;
  // For "vorma", NUL, "--x", NUL (10 bytes) the cuts are 0 to 5 and 6 to 9, and start then reaches
  // 10. Two NULs in a row yield an empty argument, which is kept; an unreadable file yields no
  // arguments.
  while (start < raw.size()) {
    const std::size_t end = raw.find('\0', start);
    const std::size_t stop = end == std::string::npos ? raw.size() : end;
    launch.arguments.push_back(raw.substr(start, stop - start));
    start = stop + 1;
  }
  return launch;
}

std::unique_ptr<ProcessActions> real_process_actions(AppHandle& app, LaunchCommand launch) {
  return std::make_unique<RealProcessActions>(app, std::move(launch));
}

// Best effort within the time budget: without a database there is nothing to do, and a failure is
// only logged so that the exit goes on.
void checkpoint_library_for_exit(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->db) return;
  if (auto done = state->db->checkpoint_for_exit(kExitCheckpointBudget); !done)
    log::warn(kTarget, "[EXIT] the library stays in its log: {}", done.error().message);
  else
    log::info(kTarget, "[EXIT] library checkpointed into its file");
}

std::shared_ptr<ProcessLifecycle> process_lifecycle(const AppHandle& app) {
  return app.managed<ProcessLifecycle>();
}

void on_run_event(AppHandle& app, RunEvent& event) {
  auto lifecycle = process_lifecycle(app);
  switch (event.kind) {
  case RunEvent::Kind::ExitRequested:
    // Without a lifecycle the event is not prevented, and the exit takes its plain course.
    if (lifecycle) on_exit_requested(app, *lifecycle, event);
    return;
  case RunEvent::Kind::Exit: on_loop_exited(app, lifecycle.get()); return;
  case RunEvent::Kind::Other: return;
  }
}

// Body of the "exit" thread. The steps run strictly in turn, and ending the process comes last
// because the real action does not return.
void run_exit_shutdown(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) return;
  const InstallOutcome outcome = lifecycle->updates().install_staged_update(false);
  log::info(kTarget, "[EXIT] install_on_exit outcome: {}", install_outcome_text(outcome));
  finish_background_threads(app);
  // The gate's loop touches the model server and the library: it ends first.
  llm::stop_yield_gate(app);
  if (auto state = app.state())
    lifecycle->actions().shutdown_processes(*state);
  else
    log::warn(kTarget, "[EXIT] AppState unavailable — skipping shutdown_processes");
  lifecycle->actions().end_process(0);
}

// Sends a self-made event through the same handler as the loop's own. The shell is told to exit
// only if the handler did not take over; a missing code counts as 0.
void request_exit(AppHandle& app, std::optional<int> code) {
  RunEvent event = RunEvent::exit_requested(code);
  on_run_event(app, event);
  if (!event.exit_prevented()) app.shell().exit(code.value_or(0));
}

} // namespace vorma::app
