/*
 * Runs one agent process from its prepared command to its collected exit. Preparing comes first
 * and yields the command that spawning reads; the spawned child then owns the process, its pipes
 * and a collector thread that drains standard error, so a full pipe cannot block the child.
 * Finishing waits in short steps and falls back to stopping. The exit_collected flag is shared by
 * finishing and stopping, so the process is waited for once and not signalled after that.
 */
#include "app/agent_window/exec/child.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/mcp_bridge/host/agent_jobs.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCouldNotStart = "The assistant couldn't start: ";
// How often a wait for the child's exit looks at the stop watch.
constexpr std::chrono::milliseconds kStopLookStep{50};

// The platform's "Failed to start <program>: " adds nothing to our sentence.
std::string start_error_text(std::string_view message, std::string_view program) {
  // With the program "agent", "Failed to start agent: no such file" becomes "no such file"; a
  // message without that prefix passes unchanged.
  const std::string prefix = "Failed to start " + std::string(program) + ": ";
  if (message.starts_with(prefix)) message.remove_prefix(prefix.size());
  return std::string(message);
}

// Gives the length of the next wait, from 0 to 50 ms: 10 s left gives 50, 20.3 ms gives 21 and a
// passed deadline gives 0. Rounding up matters, because the caller takes 0 as the deadline having
// passed, and 0.4 ms left must still give 1.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kStopLookStep.count()));
}

} // namespace

Result<PreparedCommand> prepare_agent_command(AgentInvocation invocation,
                                              const std::filesystem::path& temp_base) {
  PreparedCommand prepared;
  prepared.command = std::move(invocation.command);
  if (invocation.system_prompt) {
    auto file = llm::write_prompt_file(temp_base, *invocation.system_prompt);
    if (!file) return fail("{}{}", kCouldNotStart, file.error().message);
    prepared.command = llm::substitute_prompt_file_arg(prepared.command, file->path().string());
    // The prepared command keeps the prompt file, whose release deletes it, so the command has to
    // outlive the child's reading of the prompt.
    prepared.prompt_file = std::move(*file);
  }
  prepared.environment = std::move(invocation.environment);
  prepared.folder = std::move(invocation.folder);
  prepared.interactive = invocation.interactive;
  prepared.system_prompt = std::move(invocation.system_prompt);
  return prepared;
}

// The pipe, what was read, and a wake-up the owner sends when it no longer
// wants the rest (so dropping a collector never waits on a child).
struct StderrCollector::Shared {
  process::OwnedFd pipe;
  process::OwnedFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::string bytes;
};

StderrCollector::StderrCollector(process::OwnedFd pipe) : shared_(std::make_shared<Shared>()) {
  shared_->pipe = std::move(pipe);
  // The thread shares ownership of the state instead of pointing at the collector, so the
  // collector can be moved while the read goes on.
  auto body = [shared = shared_] {
    char buffer[8192];
    for (;;) {
      pollfd fds[2] = {{shared->pipe.get(), POLLIN, 0}, {shared->wake.get(), POLLIN, 0}};
      // When the wake descriptor could not be made, only the pipe is polled and the second entry
      // keeps its zero revents.
      const int ready = ::poll(fds, shared->wake ? 2 : 1, -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake-up is looked at before the pipe, so a child that keeps writing cannot hold up the
      // end of the read.
      if (fds[1].revents != 0) return;
      const ssize_t got = ::read(shared->pipe.get(), buffer, sizeof buffer);
      if (got > 0) {
        shared->bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return; // the end, or a read error: what was read stays
    }
  };
  auto thread = NamedThread::spawn("agent-stderr", std::move(body));
  if (thread)
    thread_ = std::move(*thread);
  else
    log::warn("vorma_app::agent_window::exec", "agent: standard error is not collected: {}",
              thread.error().message);
}

StderrCollector::~StderrCollector() {
  // A collector that was moved from has no shared state, and one already taken has no thread to
  // join; neither has anything to wake.
  if (shared_ && thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto sent = ::write(shared_->wake.get(), &one, sizeof one);
    thread_.join();
  }
}

StderrCollector::StderrCollector(StderrCollector&&) noexcept = default;
StderrCollector& StderrCollector::operator=(StderrCollector&& other) noexcept {
  if (this != &other) {
    // The old state moves into a local whose destructor wakes and joins its thread at the end of
    // this block. Assigning over a joinable thread without that would skip the wake-up.
    StderrCollector old(std::move(*this));
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

std::string StderrCollector::take() {
  if (!shared_) return {};
  // Joining first makes the bytes free to read without a lock. The wait lasts until every process
  // holding the write end has closed it, including ones the child started.
  if (thread_.joinable()) thread_.join();
  return std::exchange(shared_->bytes, {});
}

SpawnedChild::~SpawnedChild() {
  // A moved-from child has no list here, so a group is removed once, by the last owner.
  if (!jobs) return;
  const pid_t group = process.pid();
  // The group leaves the list only once nothing of it can still run.
  process.job().end();
  jobs->remove(group);
}

Result<SpawnedChild> spawn_agent_child(const PreparedCommand& prepared,
                                       std::shared_ptr<mcp_bridge::AgentJobList> jobs) {
  // Checked first because front() and begin() + 1 below need at least one element.
  if (prepared.command.empty()) return fail("{}there is no program to run", kCouldNotStart);
  process::Command command;
  command.program = prepared.command.front();
  command.args.assign(prepared.command.begin() + 1, prepared.command.end());
  if (!prepared.folder.empty()) command.working_dir = prepared.folder;
  command.stdin_mode = process::Stdio::Piped;
  command.stdout_mode = process::Stdio::Piped;
  command.stderr_mode = process::Stdio::Piped;
  for (const auto& [name, value] : prepared.environment)
    command.env_set.push_back(name + "=" + value);

  auto started = process::spawn_child_in_job(command);
  if (!started)
    return fail("{}{}", kCouldNotStart, start_error_text(started.error().message, command.program));
  SpawnedChild child(std::move(*started));
  if (jobs) {
    // The child leads its own process group; a bridge peer inside it is held
    // to the library surface.
    jobs->add(child.process.pid());
    // Set only after the group was added; from here the destructor takes it off the list again,
    // also on an early return.
    child.jobs = std::move(jobs);
  }
  child.stdin_pipe = std::move(child.process.stdin_fd);
  child.stdout_pipe = std::move(child.process.stdout_fd);
  if (child.process.stderr_fd)
    child.stderr_text = StderrCollector(std::move(child.process.stderr_fd));
  return child;
}

Status stop_child(SpawnedChild& child) {
  child.process.job().end();
  // Once the exit is collected the system may give the pid to another process, so it must not be
  // signalled again. ESRCH only says that the process is already gone.
  if (!child.exit_collected) {
    if (::kill(child.process.pid(), SIGKILL) != 0 && errno != ESRCH)
      return fail("Failed to stop the assistant: {}", std::strerror(errno));
    auto status = child.process.wait();
    if (!status) return fail("Failed to stop the assistant: {}", status.error().message);
    child.exit_collected = true;
    child.wait_status = *status;
  }
  return {};
}

ChildEnd finish_child(SpawnedChild& child, const llm::CancelWatch& stop,
                      std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Reports the given kind even when stopping fails, which is only logged. No exit code is passed
  // on, though the wait status stays on the child.
  const auto stopped = [&](ChildEndKind kind, std::string error = {}) {
    if (auto done = stop_child(child); !done)
      log::warn("vorma_app::agent_window::exec", "agent: {}", done.error().message);
    return ChildEnd{kind, std::nullopt, std::move(error)};
  };
  // Readable once the child has ended; without it the exit is looked at each step.
  process::OwnedFd exit_fd;
  if (!child.exit_collected)
    exit_fd = process::OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, child.process.pid(), 0)));

  for (;;) {
    // The order of checks decides ties: a requested stop wins over an exit, and an exit wins over
    // the deadline. Even a limit of zero looks at the exit once.
    if (stop.cancelled()) return stopped(ChildEndKind::StopRequested);
    if (!child.exit_collected) {
      auto polled = child.process.try_wait();
      if (!polled)
        return stopped(ChildEndKind::WaitFailed,
                       "The assistant couldn't finish: " + polled.error().message);
      if (*polled) {
        child.exit_collected = true;
        child.wait_status = **polled;
      }
    }
    if (child.exit_collected) {
      // What the child left running would keep its pipes open.
      child.process.job().end();
      ChildEnd end{ChildEndKind::Exited, std::nullopt, {}};
      // A child that called exit(3) gives code 3; one killed by a signal is still Exited but has
      // no code.
      if (child.wait_status && WIFEXITED(*child.wait_status))
        end.exit_code = WEXITSTATUS(*child.wait_status);
      return end;
    }
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) return stopped(ChildEndKind::DeadlinePassed);
    // The result of the poll is not needed, since the next round checks everything again. A wait
    // is at most 50 ms, which bounds how late a stop request is noticed.
    if (exit_fd) {
      pollfd entry{exit_fd.get(), POLLIN, 0};
      ::poll(&entry, 1, wait_ms);
    } else {
      ::poll(nullptr, 0, wait_ms);
    }
  }
}

} // namespace vorma::app::agent_window
