// Runs test code in a forked child, for code that changes process-wide state
// (logging set-up, crash hooks) or is meant to end the process.
//
//   const auto child = vorma::testing::run_in_child([&] { fatal_start("no window"); });
//   EXPECT_EQ(child.exit_code(), 101);
//   EXPECT_NE(child.err.find("no window"), std::string::npos);
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace vorma::testing {

// How the child ended and what it wrote to standard error.
struct ChildResult {
  int status = 0;
  std::string err;
  int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// Runs `body` in a forked child (standard error captured, no core file) and
// waits for it. The child exits 0 when `body` returns and 99 when it throws.
inline ChildResult run_in_child(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    try {
      body();
    } catch (...) {
      std::_Exit(99);
    }
    std::_Exit(0);
  }
  ::close(fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    result.err.append(buffer, n);
  ::close(fds[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

// The id of a child that has already ended and been reaped: a process that is
// gone, for code that tells a dead writer's leftovers from a live one's.
inline pid_t ended_process_id() {
  const pid_t pid = fork();
  if (pid == 0) std::_Exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

} // namespace vorma::testing
