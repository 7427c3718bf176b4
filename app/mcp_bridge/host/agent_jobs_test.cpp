#include "app/mcp_bridge/host/agent_jobs.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::mcp_bridge {
namespace {

// A process table of stat files: pid, command, parent, group.
class FakeProc {
public:
  void add(pid_t pid, const std::string& command, pid_t parent, pid_t group) {
    std::filesystem::create_directories(dir_.path() / std::to_string(pid));
    std::ofstream(dir_.path() / std::to_string(pid) / "stat")
        << pid << " (" << command << ") S " << parent << ' ' << group << " 1 0 -1\n";
  }
  const std::filesystem::path& path() const { return dir_.path(); }

private:
  vorma::testing::TempFolder dir_{"vorma-proc"};
};

TEST(AgentJobs, APeerDescendsThroughItsAncestors) {
  FakeProc proc;
  proc.add(1, "init", 0, 1);
  proc.add(100, "vorma", 1, 100);
  proc.add(200, "claude", 100, 200);         // the agent job's leader
  proc.add(300, "sh) S 1 1 (odd", 200, 300); // left the group; its name holds ") S 1 1 ("
  proc.add(400, "vorma_mcp", 300, 300);
  proc.add(500, "other", 100, 500);
  const std::vector<pid_t> jobs = {200};

  EXPECT_TRUE(descends_from_agent_job(200, jobs, proc.path()));
  EXPECT_TRUE(descends_from_agent_job(400, jobs, proc.path()));
  EXPECT_FALSE(descends_from_agent_job(500, jobs, proc.path()));
  EXPECT_FALSE(descends_from_agent_job(100, jobs, proc.path()));
  EXPECT_FALSE(descends_from_agent_job(400, {}, proc.path()));
  // A process that cannot be read is not taken for a job's.
  EXPECT_FALSE(descends_from_agent_job(999, jobs, proc.path()));
}

TEST(AgentJobs, AForkedChildOfAJobsGroupIsFound) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    setpgid(0, 0);
    // A grandchild that leaves the job's group: its parent is still in it.
    if (fork() == 0) {
      setpgid(0, 0);
      const pid_t self = getpid();
      (void)!write(ready[1], &self, sizeof self);
      pause();
      _exit(0);
    }
    pause();
    _exit(0);
  }
  pid_t grandchild = 0;
  ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  close(ready[0]);
  close(ready[1]);

  AgentJobList jobs;
  EXPECT_FALSE(descends_from_agent_job(grandchild, jobs.process_groups()));
  jobs.add(leader);
  EXPECT_TRUE(descends_from_agent_job(grandchild, jobs.process_groups()));
  EXPECT_FALSE(descends_from_agent_job(getpid(), jobs.process_groups()));
  jobs.remove(leader);
  EXPECT_FALSE(descends_from_agent_job(grandchild, jobs.process_groups()));

  kill(grandchild, SIGKILL);
  kill(leader, SIGKILL);
  waitpid(leader, nullptr, 0);
}

} // namespace
} // namespace vorma::app::mcp_bridge
