/*
 * Checks detached processes with a real job service and /proc: one leads its own session, survives
 * the end of the jobs and is reaped as an orphan, and an unknown program gives an error. Both
 * tests use the service that the fixture starts for them.
 */
#include "platform/process/spawn.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/job_service.h"
#include "platform/process/testing/process_probe.h"

namespace vorma::process {
namespace {

using testing::eventually;
using testing::reaped;
using testing::running;

// Fields 5 and 6 of /proc/<pid>/stat: the process group and the session.
std::pair<pid_t, pid_t> group_and_session(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The program name in parentheses may itself hold spaces or ')', so parsing starts after the
  // last one: "12 (a b) S 1 12 12" gives {12, 12}. An unreadable entry gives {0, 0}, which matches
  // no started process.
  const auto close = line.rfind(')');
  pid_t group = 0, session = 0;
  if (close != std::string::npos)
    std::sscanf(line.c_str() + close + 1, " %*c %*d %d %d", &group, &session);
  return {group, session};
}

class SpawnDetachedTest : public testing::JobServiceTest {};

TEST_F(SpawnDetachedTest, LeadsItsOwnSessionOutlivesEveryJobAndIsReapedOnceEnded) {
  auto pid = service_->spawn_detached({.program = "sleep",
                                       .args = {"600"},
                                       .stdin_mode = Stdio::Null,
                                       .stdout_mode = Stdio::Null,
                                       .stderr_mode = Stdio::Null});
  ASSERT_TRUE(pid) << pid.error().message;
  EXPECT_EQ(group_and_session(*pid), std::make_pair(*pid, *pid));
  service_->end_all();
  EXPECT_TRUE(running(*pid));

  ::kill(*pid, SIGKILL);
  // A zombie already counts as gone here, while reaped() below needs the /proc entry to vanish.
  ASSERT_TRUE(testing::wait_gone(*pid));
  // Nobody waits for it: the orphan passes take it once it has been left long enough.
  EXPECT_TRUE(eventually([&] {
    service_->reap_orphans();
    return reaped(*pid);
  }));
}

TEST_F(SpawnDetachedTest, AProgramThatIsNotFoundIsAnError) {
  auto pid = service_->spawn_detached({.program = "vorma-no-such-terminal"});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().message, "Failed to start vorma-no-such-terminal: program not found");
}

} // namespace
} // namespace vorma::process
