/*
 * Runs real programs through a job service and checks their streams, exit status, environment,
 * lookup, failed starts and the end of whole process trees. The SpawnTest cases use the service
 * their fixture started, and a child is ended when its result leaves scope. The parent-death test
 * runs a service in a forked process that it can kill, and the last test calls find_on_path
 * directly.
 */
#include "platform/process/spawn.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/job_service.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/fd_io.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::process {
namespace {

using testing::read_all;
using testing::read_line;
using testing::running;
using testing::wait_gone;

// A shell that starts a grandchild in the background, prints its pid and
// waits for it: the tree that a job must end as a whole.
Command tree_command() {
  // The sleep inherits the stdout pipe, so the tests read a single line; reading to end of file
  // would wait for the sleep too. Its 100 seconds outlast the 20-second limit of wait_gone, so a
  // sleep that ends by itself cannot pass for one that was killed.
  return Command{
      .program = "sh", .args = {"-c", "sleep 100 & echo $!; wait"}, .stdout_mode = Stdio::Piped};
}

class SpawnTest : public testing::JobServiceTest {};

TEST_F(SpawnTest, PipedStdinAndStdoutCarryData) {
  auto child =
      service_->spawn({.program = "cat", .stdin_mode = Stdio::Piped, .stdout_mode = Stdio::Piped});
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->stdin_fd && child->stdout_fd);
  EXPECT_FALSE(child->stderr_fd);
  // These 12 bytes fit in the pipe's buffer, so writing them all before reading does not block.
  ASSERT_TRUE(write_all(child->stdin_fd.get(), "hello\nworld\n"));
  // cat ends at end of file on its stdin; without this close, read_all would wait forever.
  child->stdin_fd.reset();
  EXPECT_EQ(read_all(child->stdout_fd.get()), "hello\nworld\n");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(SpawnTest, ChildLeadsItsOwnGroupAndReportsItsExit) {
  auto child = service_->spawn({.program = "sh",
                                .args = {"-c", "echo $$; exit 3"},
                                .stdout_mode = Stdio::Piped,
                                .stderr_mode = Stdio::Null});
  ASSERT_TRUE(child) << child.error().message;
  // $$ is the shell's own pid, so a match shows that pid() names the program itself and not a
  // process in between.
  EXPECT_EQ(read_line(child->stdout_fd.get()), std::to_string(child->pid()));
  ASSERT_EQ(child->job().groups().size(), 1u);
  EXPECT_EQ(child->job().groups()[0], child->pid());
  auto status = child->wait();
  ASSERT_TRUE(status);
  // The raw wait status for exit code 3 is 768 (3 << 8), so it has to be read through the macros.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 3);
}

TEST_F(SpawnTest, WorkingFolderAndEnvironmentAreTheCommands) {
  vorma::testing::TempFolder dir("vorma-spawn");
  ::setenv("VORMA_SPAWN_DROPPED", "inherited", 1);
  ::setenv("VORMA_SPAWN_KEPT", "kept", 1);
  // ${NAME-unset} prints "unset" only when the variable is absent, not when it is empty, so it
  // tells removal from blanking.
  auto child = service_->spawn(
      {.program = "sh",
       .args = {"-c", "pwd; echo $VORMA_SPAWN_SET; echo ${VORMA_SPAWN_DROPPED-unset}; "
                      "echo $VORMA_SPAWN_KEPT"},
       .working_dir = dir.path(),
       .env_set = {"VORMA_SPAWN_SET=given"},
       .env_remove = {"VORMA_SPAWN_DROPPED"},
       .stdout_mode = Stdio::Piped});
  ::unsetenv("VORMA_SPAWN_DROPPED");
  ::unsetenv("VORMA_SPAWN_KEPT");
  // The variables are unset before the first assertion, so a failure here cannot leave them behind
  // for later tests.
  ASSERT_TRUE(child) << child.error().message;
  // The temporary folder may be reached through a symbolic link, while pwd prints the resolved
  // path.
  const auto expected_dir = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(read_all(child->stdout_fd.get()), expected_dir + "\ngiven\nunset\nkept\n");
}

TEST_F(SpawnTest, ShortAndLongWorkingFoldersAreEntered) {
  // Short paths live inside the string object itself, so they move with it.
  vorma::testing::TempFolder dir("vorma-spawn-a-folder-with-a-long-name");
  for (const std::filesystem::path& folder :
       {std::filesystem::path("/"), std::filesystem::path("/tmp"), dir.path()}) {
    SCOPED_TRACE(folder.string());
    auto child =
        service_->spawn({.program = "pwd", .working_dir = folder, .stdout_mode = Stdio::Piped});
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_EQ(read_all(child->stdout_fd.get()), std::filesystem::canonical(folder).string() + "\n");
  }
}

TEST_F(SpawnTest, ProgramIsLookedUpOnTheChildsPath) {
  vorma::testing::TempFolder dir("vorma-spawn-path");
  const auto tool = dir.path() / "vorma-test-tool";
  vorma::testing::write_file(tool, "#!/bin/sh\necho from-tool\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  // The lookup has to pass over /nonexistent to reach the tool. The script runs without /bin on
  // its PATH because it names /bin/sh in full and echo is built into the shell.
  auto child = service_->spawn({.program = "vorma-test-tool",
                                .env_set = {"PATH=/nonexistent:" + dir.path().string()},
                                .stdout_mode = Stdio::Piped});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(read_all(child->stdout_fd.get()), "from-tool\n");
}

struct FailingCase {
  const char* name;
  Command command;
  const char* message_part;
};

TEST_F(SpawnTest, ProgramThatCannotStartIsAnErrorAndLeavesNothingRunning) {
  vorma::testing::TempFolder dir("vorma-spawn-bad");
  const auto not_a_program = dir.path() / "garbage";
  vorma::testing::write_file(not_a_program, std::string("\x7f\x01\x02\x03 not an executable"));
  std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
  // The first two fail in the lookup. The garbage file is regular and has its execute bit set, so
  // it is found and fails only when executed. In the last case "true" is found, but its working
  // folder cannot be entered.
  const FailingCase cases[] = {
      {"missing name", {.program = "vorma-no-such-program"}, "program not found"},
      {"missing path", {.program = "/nonexistent/vorma-tool"}, "program not found"},
      {"not executable", {.program = not_a_program.string()}, "Exec format error"},
      {"missing working folder",
       {.program = "true", .working_dir = dir.path() / "absent"},
       "cannot enter"},
  };
  // children_of counts zombies too, so equal sets before and after mean that failed starts were
  // also reaped.
  const auto before = testing::children_of(::getpid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = service_->spawn(c.command);
    ASSERT_FALSE(child);
    EXPECT_NE(child.error().message.find(c.message_part), std::string::npos)
        << child.error().message;
  }
  EXPECT_EQ(testing::children_of(::getpid()), before);
}

TEST_F(SpawnTest, DroppingTheChildEndsItAndItsOwnChild) {
  pid_t child_pid = 0, grandchild_pid = 0;
  {
    auto child = service_->spawn(tree_command());
    ASSERT_TRUE(child) << child.error().message;
    child_pid = child->pid();
    // The read blocks until the shell has printed the pid, so the grandchild has been started by
    // then. An empty line would give 0, which the next check rejects.
    grandchild_pid = std::atoi(read_line(child->stdout_fd.get()).c_str());
    ASSERT_GT(grandchild_pid, 0);
    ASSERT_TRUE(running(child_pid));
    ASSERT_TRUE(running(grandchild_pid));
  }
  EXPECT_TRUE(wait_gone(child_pid));
  // The grandchild is not this process's child to wait for, so the check is that it no longer
  // runs; a zombie is accepted.
  EXPECT_TRUE(wait_gone(grandchild_pid));
}

TEST_F(SpawnTest, StoppingTheServiceEndsEveryJob) {
  auto child = service_->spawn(tree_command());
  ASSERT_TRUE(child) << child.error().message;
  const pid_t grandchild_pid = std::atoi(read_line(child->stdout_fd.get()).c_str());
  service_->end_all();
  // The exit status can still be collected after end_all, and it shows death by SIGKILL rather
  // than a normal exit.
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  EXPECT_TRUE(wait_gone(grandchild_pid));
}

// The application killed outright: nothing of its own runs any more, so the
// parent-death signal and the group's guard must end the tree.
TEST(SpawnParentDeath, SigkillOfTheParentEndsChildAndGrandchild) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t test_pid = ::getpid();
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Had the test process died before prctl took effect, no signal would ever come; a changed
    // parent pid reveals that.
    if (::getppid() != test_pid) std::_Exit(1);
    // The service is started after the fork because a forked process keeps only the thread that
    // called fork.
    auto service = JobService::start();
    if (!service) std::_Exit(2);
    auto child = (*service)->spawn(tree_command());
    // Exiting early closes the pipe without a line, so the test's sscanf check fails instead of
    // the test hanging.
    if (!child) std::_Exit(3);
    const std::string line =
        std::to_string(child->pid()) + " " + read_line(child->stdout_fd.get()) + "\n";
    write_all(report[1], line);
    // Staying here keeps `child` alive; leaving the scope would run its destructor and end the
    // tree the ordinary way.
    for (;;)
      ::pause();
  }
  ::close(report[1]);
  // The test has closed its own write end, so this read returns even if the forked process exits
  // without reporting.
  const std::string line = read_line(report[0]);
  ::close(report[0]);
  pid_t child_pid = 0, grandchild_pid = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &child_pid, &grandchild_pid), 2) << line;
  ASSERT_TRUE(running(child_pid));
  ASSERT_TRUE(running(grandchild_pid));
  ::kill(parent, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  EXPECT_TRUE(wait_gone(child_pid));
  EXPECT_TRUE(wait_gone(grandchild_pid));
}

TEST(FindOnPath, ResolvesNamesAndKeepsPaths) {
  // A '/' in the program bypasses the list, so an empty list does no harm. For "sh",
  // /nonexistent/sh fails and /bin/sh matches.
  EXPECT_EQ(find_on_path("/bin/sh", ""), "/bin/sh");
  EXPECT_EQ(find_on_path("sh", "/nonexistent:/bin"), "/bin/sh");
  EXPECT_EQ(find_on_path("vorma-no-such-program", "/bin:/usr/bin"), std::nullopt);
  // A folder of the name is not a program.
  EXPECT_EQ(find_on_path("bin", "/"), std::nullopt);
}

} // namespace
} // namespace vorma::process
