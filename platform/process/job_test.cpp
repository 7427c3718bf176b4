/*
 * Exercises job membership and orphan reaping with real processes. Sleepers are started with
 * posix_spawn, as code outside the service would, then handed to a job, and the wait status shows
 * whether SIGKILL ended them. Cases that need only a service use the fixture's own instance. Cases
 * that touch the process-wide service, the subreaper flag or the application's death run in a
 * forked process, so none of that state reaches the test process.
 */
#include "platform/process/job.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/job_service.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/child_process.h"
#include "vorma-core/testing/log_capture.h"

extern char** environ;

namespace vorma::process {
namespace {

using testing::running;
using testing::wait_gone;

// Selects the branch that `JobService::assign` takes: a separate group gets a guard, the
// application's own group is recorded as a lone process, and a group in another session is
// recorded without a guard because setpgid cannot cross sessions.
enum class Placement { OwnGroup, OurGroup, OwnSession };

// Starts `sleep 100` the way code outside the job service would.
pid_t start_sleeper(Placement placement) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (placement == Placement::OwnGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id equals the child's pid, so a kill aimed at that group
    // cannot hit the test process.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  if (placement == Placement::OwnSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char sleep_name[] = "sleep", hundred[] = "100";
  char* argv[] = {sleep_name, hundred, nullptr};
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno. A failure becomes -1, which
  // callers catch by requiring a pid above 0.
  if (posix_spawnp(&pid, "sleep", nullptr, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

// The wait status of our child `pid`, waiting for it to end.
int wait_status(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A sleeper that ran its full 100 seconds would exit normally, so the signal check tells a kill
// from a plain end.
bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

class JobTest : public testing::JobServiceTest {};

TEST_F(JobTest, SharedJobIsMadeOnceAndKept) {
  vorma::testing::LogCapture logs;
  Job* first = service_->shared_job();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(service_->shared_job(), first);
  // Counts the creation messages over both calls: `call_once` must log on the first one only.
  int made = 0;
  for (const auto& line : logs.lines())
    if (line.message == "[job] created kill-on-close job object for child processes") {
      ++made;
      EXPECT_EQ(line.target, "vorma_app::process_job");
      EXPECT_EQ(line.level, log::Level::Info);
    }
  EXPECT_EQ(made, 1);
}

struct AssignCase {
  const char* name;
  Placement placement;
  const char* logged; // with "{pid}" for the process id
};

TEST_F(JobTest, AssignedRunningProcessEndsWithTheSharedJob) {
  const AssignCase cases[] = {
      {"own group", Placement::OwnGroup, "[job] assigned pid {pid} to kill-on-close job object"},
      {"the application's group", Placement::OurGroup,
       "[job] assigned pid {pid} to kill-on-close job object"},
      {"another session", Placement::OwnSession,
       "[job] AssignProcessToJobObject(pid={pid}) failed: setpgid: Operation not permitted"},
  };
  std::vector<pid_t> pids;
  vorma::testing::LogCapture logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = start_sleeper(c.placement);
    ASSERT_GT(pid, 0);
    // A group read before setsid took effect would still be the test's own, and `assign` would
    // take the lone-process branch instead of the one meant here.
    ASSERT_TRUE(testing::eventually([&] {
      const auto stat = testing::proc_stat(pid);
      return stat && (c.placement != Placement::OwnSession || stat->pgrp == pid);
    }));
    service_->assign(pid);
    std::string expected = c.logged;
    // 5 is the length of "{pid}": with pid 4321 the text becomes "assigned pid 4321 to
    // kill-on-close job object".
    expected.replace(expected.find("{pid}"), 5, std::to_string(pid));
    EXPECT_TRUE(logs.contains(expected)) << expected;
    EXPECT_TRUE(running(pid));
    pids.push_back(pid);
  }
  // One call must end all three kinds of member, including the session whose guard could not join:
  // its group was still recorded, with guard 0.
  service_->shared_job()->end();
  for (const pid_t pid : pids)
    EXPECT_TRUE(killed(wait_status(pid))) << pid;
}

TEST_F(JobTest, AssigningAProcessThatIsGoneOnlyWarns) {
  const pid_t pid = start_sleeper(Placement::OwnGroup);
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  // The wait is needed: an unreaped process still has a group, so getpgid would succeed and the
  // warning under test would not appear.
  wait_status(pid);
  vorma::testing::LogCapture logs;
  service_->assign(pid);
  EXPECT_TRUE(logs.contains("[job] OpenProcess(pid=" + std::to_string(pid) +
                            ") failed: No such process — child not added to job"));
  EXPECT_TRUE(service_->shared_job()->groups().empty());
}

TEST_F(JobTest, EndedJobKillsLaterMembersAtOnce) {
  auto job = service_->create_job();
  ASSERT_TRUE(job);
  job->end();
  EXPECT_TRUE(job->ended());
  const pid_t pid = start_sleeper(Placement::OwnGroup);
  ASSERT_GT(pid, 0);
  // No guard is passed, so the job only kills the group and the sleeper is left for `wait_status`
  // to reap.
  job->add_group(pid);
  EXPECT_TRUE(killed(wait_status(pid)));
}

TEST_F(JobTest, DroppedJobEndsItsGroups) {
  const pid_t pid = start_sleeper(Placement::OwnGroup);
  ASSERT_GT(pid, 0);
  {
    auto job = service_->create_job();
    ASSERT_TRUE(job);
    job->add_group(pid);
  }
  EXPECT_TRUE(killed(wait_status(pid)));
}

// The process-wide functions, in a child process so that the one shared
// service and the subreaper flag stay out of the test process.
TEST(ProcessWideJobs, AssignToJobEndsWithEndAllJobs) {
  const auto child = vorma::testing::run_in_child([] {
    const pid_t pid = start_sleeper(Placement::OwnGroup);
    if (pid <= 0) throw 1;
    assign_to_job(pid);
    // One group is expected although `assign` also passes it to `track`, which notes it for
    // reaping and adds no member.
    if (shared_child_job() == nullptr || shared_child_job()->groups().size() != 1) throw 2;
    end_all_jobs();
    if (!killed(wait_status(pid))) throw 3;
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
}

TEST(ProcessWideJobs, ForkedCopyStartsItsOwnService) {
  const auto child = vorma::testing::run_in_child([] {
    auto first = spawn_child_in_job({.program = "true"});
    if (!first || !first->wait()) throw 1;
    // The fork copies the service pointer but not its thread. The stored owner pid no longer
    // matches getpid, so `shared` starts a new service; a task queued on the inherited one would
    // wait forever.
    const auto copy = vorma::testing::run_in_child([] {
      auto again = spawn_child_in_job({.program = "true"});
      if (!again || !again->wait()) throw 2;
    });
    if (copy.exit_code() != 0) throw 3;
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
}

TEST(ProcessWideJobs, AssignedProcessDiesWithTheApplication) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    ::close(report[0]);
    const pid_t pid = start_sleeper(Placement::OwnGroup);
    assign_to_job(pid);
    const std::string line = std::to_string(pid) + "\n";
    [[maybe_unused]] auto n = ::write(report[1], line.data(), line.size());
    // Stays alive until killed. SIGKILL runs no destructors or exit handlers, so only the guard's
    // parent-death signal can end the sleeper.
    for (;;)
      ::pause();
  }
  ::close(report[1]);
  const pid_t sleeper = std::atoi(testing::read_line(report[0]).c_str());
  ::close(report[0]);
  ASSERT_GT(sleeper, 0);
  ASSERT_TRUE(running(sleeper));
  ::kill(app, SIGKILL);
  wait_status(app);
  // The sleeper was the application's child, not ours, so waitpid cannot be used on it.
  EXPECT_TRUE(wait_gone(sleeper));
}

TEST(ProcessWideJobs, SubreaperReapsTheOrphansOfAnEndedJob) {
  const auto child = vorma::testing::run_in_child([] {
    if (!become_child_subreaper()) throw 1;
    // The process-wide service: the one that reaps the subreaper's orphans.
    JobService* service = JobService::shared();
    if (!service) throw 2;
    // The shell exits at once and leaves its background sleep to us.
    auto shell = service->spawn(
        {.program = "sh", .args = {"-c", "sleep 100 & echo $!"}, .stdout_mode = Stdio::Piped});
    if (!shell) throw 3;
    const pid_t orphan = std::atoi(testing::read_line(shell->stdout_fd.get()).c_str());
    if (orphan <= 0 || !shell->wait()) throw 4;
    // Until the shell's exit has reparented the sleep to this process, `reap_orphans` skips it
    // because its parent pid differs.
    if (!testing::eventually([&] {
          const auto stat = testing::proc_stat(orphan);
          return stat && stat->ppid == ::getpid();
        }))
      throw 5;
    // The sleep stayed in the shell's group, so ending the job kills it. Its pid is not the group
    // id, hence it does not count as the job's leading child and may be reaped.
    shell->job().end();
    if (!testing::eventually([&] {
          service->reap_orphans();
          return testing::reaped(orphan);
        }))
      throw 6;
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
}

// What GLib's launcher leaves us: a program whose parent exited at once, so it
// is reparented to the subreaper, in no job, and nobody waits for it.
TEST(ProcessWideJobs, SubreaperReapsAnOrphanOutsideEveryJob) {
  const auto child = vorma::testing::run_in_child([] {
    if (!become_child_subreaper()) throw 1;
    // The process-wide service: the one that reaps the subreaper's orphans.
    JobService* service = JobService::shared();
    if (!service) throw 2;
    int out[2];
    if (::pipe(out) != 0) throw 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char sh[] = "sh", dash_c[] = "-c", script[] = "sleep 0.1 & echo $!";
    char* argv[] = {sh, dash_c, script, nullptr};
    pid_t launcher = -1;
    const int spawned = posix_spawnp(&launcher, "sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) throw 4;
    const pid_t orphan = std::atoi(testing::read_line(out[0]).c_str());
    ::close(out[0]);
    wait_status(launcher);
    if (orphan <= 0) throw 5;
    // Only a child in state Z is counted by a pass, so the short sleep has to end first.
    if (!testing::eventually([&] {
          const auto stat = testing::proc_stat(orphan);
          return stat && stat->state == 'Z' && stat->ppid == ::getpid();
        }))
      throw 6;
    // The first 15 passes that see the ended child only count it; the 16th calls waitpid. Passes
    // by the service's own thread add to the same count.
    if (!testing::eventually([&] {
          service->reap_orphans();
          return testing::reaped(orphan);
        }))
      throw 7;
  });
  EXPECT_EQ(child.exit_code(), 0) << child.err;
}

TEST_F(JobTest, ReapingLeavesTheChildrenThatTheirOwnersWaitFor) {
  // Its whole group killed from outside, guard included: two ended children whose
  // owners reap them later, the child by `wait`, the guard when the job ends.
  auto child = service_->spawn({.program = "sleep", .args = {"100"}});
  ASSERT_TRUE(child) << child.error().message;
  const pid_t pid = child->pid();
  ASSERT_EQ(::kill(-pid, SIGKILL), 0);
  pid_t guard = 0;
  ASSERT_TRUE(testing::eventually([&] {
    for (const pid_t other : testing::children_of(::getpid())) {
      const auto stat = testing::proc_stat(other);
      // The guard's pid is not exposed, so it is found as the other ended child of this process in
      // the group led by `pid`.
      if (other != pid && stat && stat->pgrp == pid && stat->state == 'Z') guard = other;
    }
    const auto leader = testing::proc_stat(pid);
    return guard != 0 && leader && leader->state == 'Z';
  }));
  for (int pass = 0; pass < 3; ++pass)
    service_->reap_orphans();
  EXPECT_FALSE(testing::reaped(guard));
  // The exit status is still there to collect: `owned_child` recognises the leader by its recorded
  // group and the guard by its entry in a live job.
  const auto status = child->wait();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(killed(*status));
  child->job().end();
  EXPECT_TRUE(testing::reaped(guard));
}

} // namespace
} // namespace vorma::process
