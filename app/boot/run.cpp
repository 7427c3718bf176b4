#include "app/boot/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <variant>

#include <fmt/core.h>

#include "app/audio_capture/device_commands.h"
#include "app/boot/boot.h"
#include "app/boot/later_launches.h"
#include "app/boot/perf.h"
#include "app/boot/window.h"
#include "app/commands/dispatch.h"
#include "app/engine/import/import_wiring.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/context.h"
#include "app/frame/crash_hook.h"
#include "app/frame/data_dir.h"
#include "app/frame/exit.h"
#include "app/frame/logging.h"
#include "app/frame/runtime.h"
#include "app/frame/webview_recovery.h"
#include "app/instance/page_announcement.h"
#include "app/instance/second_launch_listener.h"
#include "app/instance/single_instance.h"
#include "app/screenshot/region_capture.h"
#include "app/screenshot/screen_facility.h"
#include "app/updater/install.h"
#include "platform/process/job.h"
#include "platform/shell/assets.h"
#include "platform/shell/autostart.h"
#include "platform/shell/opener.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"
#include "vorma-core/thread_group.h"

namespace vorma::app::boot {

namespace {
constexpr std::string_view kTarget = "vorma_app";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// SIGTERM and SIGINT are exit requests like the tray's quit item. The handler
// only writes the signal's number into a pipe (all a handler may safely do); a
// watcher thread reads it and hands the request to the UI thread, where the
// one exit handler answers it. A handler, unlike a blocked mask, also covers
// threads that libraries started before main.
int g_signal_pipe[2] = {-1, -1};

void on_termination_signal(int signal_number) {
  const int saved_errno = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const auto written = ::write(g_signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

// Runs until `stop_signal_watcher` writes its stop byte (0, no signal's number).
NamedThread start_signal_watcher(AppHandle& app) {
  if (::pipe2(g_signal_pipe, O_CLOEXEC) != 0) {
    log::warn(kTarget, "Failed to watch for termination signals: {}", std::strerror(errno));
    return {};
  }
  auto watcher = NamedThread::spawn("signals", [&app] {
    for (;;) {
      unsigned char signal_number = 0;
      ssize_t got;
      do {
        got = ::read(g_signal_pipe[0], &signal_number, 1);
      } while (got < 0 && errno == EINTR);
      if (got != 1 || signal_number == 0) return;
      log::info(kTarget, "[EXIT] {} received, requesting exit",
                signal_number == SIGTERM ? "SIGTERM" : "SIGINT");
      // A refused post means the loop has ended: the process is ending anyway.
      (void)app.shell().post_ui_task([&app] { request_exit(app, 0); });
    }
  });
  if (!watcher) {
    log::warn(kTarget, "Failed to watch for termination signals: {}", watcher.error().message);
    return {};
  }
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return std::move(*watcher);
}

// Ends the watcher before the shell it posts to goes; later signals still
// land in the pipe and are read by nobody.
void stop_signal_watcher(NamedThread& watcher) {
  if (!watcher.joinable()) return;
  const unsigned char stop = 0;
  if (::write(g_signal_pipe[1], &stop, 1) == 1) (void)watcher.join();
}

// Takes the data folder's instance lock, or hands this launch over to the
// instance that holds it and ends the process: 0 once handed over (printing the
// running page's address in the loopback shell), 1 when the running instance
// cannot be reached, as the library is in use either way.
instance::LaunchClaim claim_instance_or_end(const instance::InstanceLocation& location,
                                            const LaunchCommand& launch) {
  std::error_code no_folder;
  std::filesystem::path folder = std::filesystem::current_path(no_folder);
  auto claim = instance::claim_launch(location, {launch.arguments, std::move(folder)});
  if (!claim) {
    fmt::print(stderr, "{}\n", claim.error().message);
    std::exit(1);
  }
  if (const auto* handed = std::get_if<instance::HandedOver>(&*claim)) {
    if (handed->reply.page) fmt::print(stderr, "[shell] loopback page: {}\n", *handed->reply.page);
    std::exit(0);
  }
  return std::move(*claim);
}

// The lock holder's socket for later launches; without one (no runtime folder,
// a failed bind) this instance still runs and later launches report it.
std::unique_ptr<instance::SecondLaunchListener>
bind_second_launches(const instance::LaunchClaim& claim,
                     const instance::InstanceLocation& location) {
  if (const auto* unguarded = std::get_if<instance::Unguarded>(&claim)) {
    log::warn(kTarget, "[instance] running without the single-instance lock: {}",
              unguarded->reason);
    return nullptr;
  }
  auto listener = [&]() -> Result<std::unique_ptr<instance::SecondLaunchListener>> {
    VORMA_ASSIGN_OR_RETURN(const std::filesystem::path socket, location.socket);
    return instance::SecondLaunchListener::bind(std::get<instance::FirstInstance>(claim).lock,
                                                socket);
  }();
  if (!listener) {
    log::warn(kTarget, "[instance] later launches cannot reach this one: {}",
              listener.error().message);
    return nullptr;
  }
  return std::move(*listener);
}

unsigned worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 2 : (cores > 8 ? 8 : cores);
}

} // namespace

void run() {
  // Before any thread of ours starts: it changes the environment.
  shell::ShellEnvironment environment = shell::prepare_shell_environment();
  // Kept for a relaunch: the same executable with the same arguments.
  LaunchCommand launch = current_launch_command();
  const auto data_dir = app_data_dir();
  // The logs folder would otherwise make the data folder with the default mode;
  // a failure here shows when the state is built.
  if (data_dir) static_cast<void>(create_private_folder(*data_dir));
  const std::filesystem::path state_dir = data_dir ? *data_dir : std::filesystem::path(".");
  // Before the logs or the library are touched: a later launch must not
  // rotate the running instance's log or open its library.
  const instance::InstanceLocation location = instance::instance_location(state_dir);
  instance::LaunchClaim claim = claim_instance_or_end(location, launch);
  const std::filesystem::path logs = data_dir ? *data_dir / "logs" : std::filesystem::path("logs");
  LogGuard log_guard = init_logging(logs);
  fix_process_start_time();
  boot_mark_phase("main");
  boot_mark_phase("builder_start");
  // Grandchildren whose parent dies are reparented to us, so their jobs still
  // reap and end them.
  if (auto subreaper = process::become_child_subreaper(); !subreaper)
    log::warn(kTarget, "Failed to become a child subreaper: {}", subreaper.error().message);

  // Bound now, so a later launch can connect while this one starts; it is
  // answered once the event loop runs.
  std::unique_ptr<instance::SecondLaunchListener> second_launches =
      bind_second_launches(claim, location);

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

  config.startup_id = std::move(environment.startup_id);
  auto shell = shell::create_shell(std::move(config));
  if (!shell)
    fatal_start(fmt::format("error while building the application: {}", shell.error().message));
  AppHandle app(**shell, runtime);
  // The staged update's one slot: the update checks fill it, the restart and
  // exit paths install from it.
  app.manage(std::make_shared<ProcessLifecycle>(
      real_process_actions(app, std::move(launch)),
      updater::staged_update_installer(app, app.managed_or_make<updater::StagedUpdateSlot>())));
  // The import batch lives outside the application state: it answers from the
  // first call, before start-up has built the state.
  engine::register_import_services(app);
  // The sound server is reached on first use, not at start.
  app.manage(audio_capture::pulse_audio_holder());
  // Screen grabs and text recognition for screenshots, and the one capture in flight.
  app.manage(screenshot::ScreenFacility::system());
  app.manage(std::make_shared<screenshot::PendingCaptureSlot>());
  app.manage(shell::desktop_opener());
  app.manage(shell::xdg_launch_at_login(kAppIdentifier, "vorma"));
  // A loopback window has no screen to come forward on: a later launch is
  // told where the running page is.
  std::shared_ptr<instance::PageAnnouncement> page;
  if ((*shell)->backend_name() == "loopback") page = instance::PageAnnouncement::watch();
  (*shell)->add_webview_ready_hook(watch_webview_crashes);
  (*shell)->on_exit_requested([&app] { request_exit(app, std::nullopt); });
  (*shell)->set_invoke_handler(
      [&app](shell::CommandInvocation&& call) { return dispatch_command(app, std::move(call)); });
  boot_mark_phase("app_built");
  // The library is opened and migrated while the toolkit and the web view are
  // set up; the start-up hook waits for it before anything can use it.
  StateBuild state_build = StateBuild::start(app, state_dir);
  boot_mark_phase("run");

  NamedThread signal_watcher = start_signal_watcher(app);
  const int code = (*shell)->run([&app, &state_build, &second_launches, &page] {
    if (second_launches) answer_later_launches(app, *second_launches, page);
    if (auto started = setup_app(app, state_build); !started)
      fatal_start(fmt::format("Failed to setup app: {}", started.error().message));
  });

  log::info(kTarget, "[EXIT] event loop ended with code {}", code);
  // A handled exit request ends the process from its shutdown thread; it must
  // not race a second teardown here.
  if (process_lifecycle(app)->exit_in_progress.load())
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  RunEvent ended = RunEvent::loop_exited();
  on_run_event(app, ended);
  stop_signal_watcher(signal_watcher);
  second_launches.reset(); // its answers reach into the shell
  runtime.shutdown();
  // A thread past the exit's limit may still reach the shell: it is not torn down under it.
  if (background_threads(app).size() == 0) shell->reset();
  checkpoint_library_for_exit(app);
  log_guard = LogGuard();
  std::fflush(stderr);
  // Libraries' own threads must not run into static destructors: end here without them.
  std::_Exit(code);
}

} // namespace vorma::app::boot
