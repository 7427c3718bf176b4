// Looks at processes from tests: whether one still runs, which processes are
// a process's children, and a bounded wait for a process to go away; and a
// suite with a job service of its own.
//
//   EXPECT_TRUE(vorma::process::testing::wait_gone(pid));
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process/job_service.h"

namespace vorma::process::testing {

struct ProcStat {
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

inline std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcStat out;
  if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &out.state, &out.ppid, &out.pgrp) != 3)
    return std::nullopt;
  return out;
}

// Running: present and neither a zombie nor dead (a zombie no longer runs,
// whoever is left to reap it).
inline bool running(pid_t pid) {
  const auto stat = proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// Gone from the process table altogether (reaped).
inline bool reaped(pid_t pid) { return !proc_stat(pid).has_value(); }

// Polls `done` every 10 ms for up to `limit`; its last answer.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline bool wait_gone(pid_t pid) {
  return eventually([pid] { return !running(pid); });
}

inline std::set<pid_t> children_of(pid_t parent) {
  std::set<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    if (const auto stat = proc_stat(pid); stat && stat->ppid == parent) out.insert(pid);
  }
  ::closedir(proc);
  return out;
}

// Reads one line (without its newline) from `fd`, byte by byte.
inline std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n')
    line.push_back(c);
  return line;
}

inline std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// A suite whose tests each get a job service (and spawner thread) of their own.
class JobServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto started = JobService::start();
    ASSERT_TRUE(started) << started.error().message;
    service_ = std::move(*started);
  }
  std::unique_ptr<JobService> service_;
};

} // namespace vorma::process::testing
