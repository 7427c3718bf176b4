/*
 * Carries a restart through three stages that hand over to each other: a UI-thread stage that
 * records what must survive, a separate thread that installs the update, and a last UI-thread
 * stage that ends the spawned work and relaunches. The lifecycle's restart_scheduled flag admits
 * one caller. Stages look up the lifecycle again and stop if it is absent. The database marker is
 * written before the install and again before the relaunch, and relaunch_process replaces the
 * process image with exec.
 */
#include "app/frame/restart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/commands/command_context.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/crash_hook.h"
#include "app/frame/logging.h"
#include "app/frame/state.h"
#include "app/llm/yield_gate_task.h"
#include "app/meetings/meeting_reads.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::restart";
constexpr auto kLogFlushTimeout = std::chrono::seconds(2);

// Posts `stage` to the UI thread; a refusal is logged and the restart stops there.
void post_stage(AppHandle& app, void (*stage)(AppHandle&)) {
  // The task copies the stage pointer but holds `app` by reference, so the handle must outlive the
  // posted task.
  if (auto posted = app.shell().post_ui_task([&app, stage] { stage(app); }); !posted)
    log::error(kTarget, "Failed to schedule restart: {}", posted.error().message);
}

// The id of the newest meeting still 'recording', if any.
Result<std::optional<std::string>> active_meeting_id(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to get active meeting id: {}", writer.error().message);
  auto id = database::query_value<std::string>(
      writer->connection(),
      "SELECT id FROM meeting WHERE state = 'recording' ORDER BY startedAt DESC LIMIT 1");
  if (!id) return fail("Failed to get active meeting id: {}", id.error().message);
  return std::move(*id);
}

// The state is tested again in the UPDATE because the writer was released after the lookup: a
// meeting that ended in between no longer matches and keeps its own state and end time.
Status mark_restarting(database::DbPool& pool, const std::string& id, double now) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_ASSIGN_OR_RETURN(
      auto stmt, writer->prepare_cached("UPDATE meeting SET state = 'restarting', endedAt = ?2 "
                                        "WHERE id = ?1 AND state = 'recording'"));
  if (auto bound = stmt.bind_all(id, now); !bound) return bound;
  VORMA_TRY(stmt.run());
  return {};
}

// Every descriptor above the standard three is to close at the exec, so that
// the new process does not inherit sockets, database files or pipes of this one.
void close_descriptors_on_exec() {
#ifdef SYS_close_range
  // Sets the flag without closing anything, so this process keeps its descriptors if the exec
  // fails. A kernel that lacks the call or the flag returns an error, and the walk below does the
  // work instead.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  std::error_code ec;
  // Numbers are collected first and flagged afterwards, so the listing is finished by then. The
  // listing's own descriptor may be among them; once closed it fails F_GETFD and is skipped.
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    // Accepts a name only if it was read as a number to its last character, and leaves out 0, 1
    // and 2.
    if (end != name.c_str() && *end == '\0' && fd > 2) fds.push_back(static_cast<int>(fd));
  }
  for (const int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

} // namespace

void mark_live_meeting_restarting(database::DbPool& pool, double now) {
  auto active = active_meeting_id(pool);
  if (!active) {
    log::error(kTarget, "Failed to check for active meeting: {}", active.error().message);
    return;
  }
  if (!*active) return;
  const std::string& id = **active;
  // An import is finished by the import recovery, not resumed as a recording.
  if (auto meeting = meetings::fetch_meeting(pool, id);
      meeting && *meeting && (*meeting)->source == "imported") {
    log::info(kTarget, "Not marking import meeting {} for restart recovery", id);
    return;
  }
  if (auto marked = mark_restarting(pool, id, now); !marked)
    log::error(kTarget, "Failed to mark meeting {} as restarting: {}", id, marked.error().message);
  else
    log::info(kTarget, "Marked meeting {} as restarting", id);
}

void schedule_restart(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) {
    log::error(kTarget, "Failed to schedule restart: {}", "the process lifecycle is not set up");
    return;
  }
  // The exchange tests and sets in one step, so of two simultaneous callers just one posts. The
  // flag is not cleared when posting fails, so later calls still find a restart scheduled.
  if (lifecycle->restart_scheduled.exchange(true)) {
    log::info(kTarget, "restart already scheduled");
    return;
  }
  post_stage(app, restart_on_ui_thread);
}

void prepare_restart(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) return;
  // Without app state or a database the marker is skipped, but the window state is still saved.
  if (auto state = app.state(); state && state->db) mark_live_meeting_restarting(*state->db);
  lifecycle->actions().save_window_state("RESTART");
}

void restart_on_ui_thread(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) return;
  // Runs before the install thread starts, so a live meeting is marked even if the process dies
  // during the install.
  prepare_restart(app);
  if (auto started =
          lifecycle->actions().spawn_detached("restart", [&app] { install_then_restart(app); });
      !started)
    fatal_start(fmt::format("failed to spawn the restart thread: {}", started.error().message));
}

// Runs on the spawned thread. The install's result is discarded, so the last stage is posted and
// the program relaunches whether or not an update was applied.
void install_then_restart(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) return;
  (void)lifecycle->updates().install_staged_update(true);
  post_stage(app, finish_restart);
}

void finish_restart(AppHandle& app) {
  auto lifecycle = process_lifecycle(app);
  if (!lifecycle) return;
  // Again: the meeting may have gone live while the update was installed. The
  // marker only changes a row still 'recording', so a second run is harmless.
  prepare_restart(app);
  // Spawned work has to end before the relaunch, because a successful exec removes the other
  // threads without running their cleanup. Process shutdown needs the app state and is left out
  // when there is none.
  finish_background_threads(app);
  llm::stop_yield_gate(app);
  if (auto state = app.state()) lifecycle->actions().shutdown_processes(*state);
  lifecycle->actions().relaunch();
}

Error relaunch_process(const LaunchCommand& launch) {
  // The first argument becomes the new program's argv[0], so an empty list is refused before
  // anything is flushed or changed.
  if (launch.arguments.empty()) return Error{"Failed to relaunch: the command line is unknown"};
  log::info(kTarget, "Relaunching {}", launch.executable);
  flush_file_log(kLogFlushTimeout);
  // An exec discards stdio buffers unwritten, so pending output has to go out first.
  std::fflush(stdout);
  std::fflush(stderr);

  // These pointers borrow the strings in `launch`, which must stay alive up to the exec. execv
  // wants a list of non-const pointers ended by null, hence the cast and the extra slot.
  std::vector<char*> argv;
  argv.reserve(launch.arguments.size() + 1);
  for (const auto& argument : launch.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  close_descriptors_on_exec();
  // The signal mask survives an exec, so a signal blocked in this thread would stay blocked in the
  // new program.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execv(launch.executable.c_str(), argv.data());
  // Reached only when the exec failed; errno is saved before the formatting calls can change it.
  const int saved = errno;
  return Error{fmt::format("Failed to relaunch {}: {}", launch.executable, std::strerror(saved))};
}

// Null says only that the request was taken: it is the answer too when a restart was already
// scheduled or could not be posted.
CommandResult updater_install_command(CommandContext& call) {
  schedule_restart(call.app());
  return OrderedJson(nullptr);
}

} // namespace vorma::app
