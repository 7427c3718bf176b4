/*
 * Starts a tool with piped output and gathers both streams until three things have happened: each
 * pipe has reached its end and the exit status is known. One poll loop waits for them together, so
 * a full pipe on one stream cannot block the tool while the other is being read. A single deadline
 * is checked again in each round, so a tool that keeps writing still runs out of time.
 */
#include "app/llm/cli_agent/probe.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorma::app::llm {

namespace {

using Clock = std::chrono::steady_clock;

// How often the exit is checked when the kernel gives no process descriptor.
constexpr std::chrono::milliseconds kExitPollStep{20};

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return static_cast<std::uint32_t>(status);
}

// Reads what is there; false at the stream's end. A read error is returned.
Result<bool> read_some(int fd, std::string& into) {
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return fail("{}", std::strerror(errno));
  }
}

int remaining_ms(Clock::time_point deadline) {
  // Rounds up so that 0 means the deadline has really been reached: 0.4 ms left gives 1, not an
  // early time-out.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

} // namespace

ProbeOutcome run_cli_probe(process::Command command, std::chrono::milliseconds limit) {
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Piped;
  command.stderr_mode = process::Stdio::Piped;
  auto child = process::spawn_child_in_job(command);
  if (!child) return ProbeFailed{child.error().message};
  // Whatever happens below, dropping `child` ends its job: the tool and every
  // process it started.
  const auto deadline = Clock::now() + limit;

  // The descriptor becomes readable when the child exits, so poll can wait for the exit along with
  // the pipes. If the kernel refuses the call, the result is -1 and the loop falls back to asking
  // `try_wait` in short steps.
  process::OwnedFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, child->pid(), 0)));
  ProbeFinished done;
  bool out_open = true, err_open = true;
  std::optional<int> status;

  while (out_open || err_open || !status) {
    if (!status && !exit_fd) {
      auto polled = child->try_wait();
      if (!polled) return ProbeFailed{polled.error().message};
      status = *polled;
    }
    // The status may have just arrived above. Without this exit, poll would sleep on an empty set
    // until the deadline and a finished run would count as out of time.
    if (!out_open && !err_open && status) break;
    const int left = remaining_ms(deadline);
    if (left == 0) return ProbeOutOfTime{};

    pollfd fds[3];
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1, exit_slot = -1;
    // Slots are handed out in order for what is still awaited. With standard output closed,
    // standard error takes slot 0 and `out_slot` stays -1, which `readable` treats as not ready.
    if (out_open) fds[out_slot = static_cast<int>(count++)] = {child->stdout_fd.get(), POLLIN, 0};
    if (err_open) fds[err_slot = static_cast<int>(count++)] = {child->stderr_fd.get(), POLLIN, 0};
    if (!status && exit_fd) fds[exit_slot = static_cast<int>(count++)] = {exit_fd.get(), POLLIN, 0};
    const int wait_ms = exit_fd || status ? left
                                          : std::min<int>(left, static_cast<int>(kExitPollStep.count()));
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ProbeFailed{std::strerror(errno)};
    }
    const auto readable = [&](int slot) {
      // A hang-up counts as readable because the closing of a pipe may be reported without POLLIN,
      // and only a read that returns 0 marks the stream as ended.
      return slot >= 0 && (fds[slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    };
    if (readable(out_slot)) {
      auto more = read_some(child->stdout_fd.get(), done.stdout_bytes);
      if (!more) return ProbeFailed{more.error().message};
      out_open = *more;
    }
    if (readable(err_slot)) {
      auto more = read_some(child->stderr_fd.get(), done.stderr_bytes);
      if (!more) return ProbeFailed{more.error().message};
      err_open = *more;
    }
    if (readable(exit_slot)) {
      auto polled = child->try_wait();
      if (!polled) return ProbeFailed{polled.error().message};
      status = *polled;
    }
  }
  done.exit_code = exit_code_of(*status);
  return done;
}

} // namespace vorma::app::llm
