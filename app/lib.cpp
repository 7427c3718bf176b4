#include "app/lib.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/app_handle.h"
#include "app/boot.h"
#include "app/boot_perf.h"
#include "app/commands/dispatch.h"
#include "app/context.h"
#include "app/crash_hook.h"
#include "app/logging.h"
#include "app/runtime.h"
#include "app/webview_recovery.h"
#include "platform/paths/paths.h"
#include "platform/shell/assets.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace {
constexpr std::string_view kTarget = "vorma_app";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// SIGTERM and SIGINT end the event loop cleanly. The handler only writes the
// signal's number into a pipe (all a handler may safely do); a watcher thread
// reads it and asks the shell to end its loop. A handler, unlike a blocked
// mask, also covers threads that libraries started before main.
int g_signal_pipe[2] = {-1, -1};

void on_termination_signal(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const auto written = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

void start_signal_watcher(shell::Shell& shell) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
    log::warn(kTarget, "Failed to watch for termination signals: {}", std::strerror(errno));
    return;
  }
  auto watcher = NamedThread::spawn("signals", [&shell] {
    unsigned char signal_number = 0;
    ssize_t got;
    do {
      got = ::read(g_signal_pipe[0], &signal_number, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return;
    log::info(kTarget, "[EXIT] {} received, ending the event loop",
              signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
    shell.exit(0);
  });
  if (!watcher) {
    log::warn(kTarget, "Failed to watch for termination signals: {}", watcher.error().message);
    return;
  }
  watcher->detach();
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

unsigned worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 2 : (cores > 8 ? 8 : cores);
}

} // namespace

std::optional<std::filesystem::path> app_data_dir() {
  auto data = paths::data_home();
  if (!data) return std::nullopt;
  return *data / "vorma";
}

std::string remote_mcp_service_name() { return "vorma-production-remote-mcp"; }

void run() {
  const auto data_dir = app_data_dir();
  const std::filesystem::path logs = data_dir ? *data_dir / "logs" : std::filesystem::path("logs");
  LogGuard log_guard = init_logging(logs);
  fix_process_start_time();
  boot_mark_phase("main");
  boot_mark_phase("builder_start");

  Runtime runtime(worker_count(), 16);
  boot_mark_phase("plugins_added");

  // The context is built on a thread with a large stack, as the main thread's
  // default one may be too small for it.
  shell::ShellConfig config;
  auto context_thread = NamedThread::spawn(
      "context-builder", [&config] { config = generate_context(shell::embedded_assets()); },
      kContextStackBytes);
  if (!context_thread)
    fatal_start(
        fmt::format("unable to create thread with 8MiB stack: {}", context_thread.error().message));
  if (!context_thread->join()) {
    std::fputs("the generated context panicked during its creation\n", stderr);
    std::_Exit(101);
  }

  auto shell = shell::create_shell(std::move(config));
  if (!shell)
    fatal_start(fmt::format("error while building the application: {}", shell.error().message));
  AppHandle app(**shell, runtime);
  (*shell)->add_webview_ready_hook(watch_webview_crashes);
  (*shell)->set_invoke_handler(
      [&app](shell::CommandInvocation&& call) { return dispatch_command(app, std::move(call)); });
  boot_mark_phase("app_built");
  boot_mark_phase("run");

  start_signal_watcher(**shell);
  const std::filesystem::path state_dir = data_dir ? *data_dir : std::filesystem::path(".");
  const int code = (*shell)->run([&app, &state_dir] {
    if (auto started = setup_app(app, state_dir); !started)
      fatal_start(fmt::format("Failed to setup app: {}", started.error().message));
  });

  log::info(kTarget, "[EXIT] event loop ended with code {}", code);
  runtime.shutdown();
  shell->reset();
  log_guard = LogGuard();
  std::fflush(stderr);
  // Threads that still wait (the signal watcher) must not run into static
  // destructors: end here without them.
  std::_Exit(code);
}

} // namespace vorma::app
