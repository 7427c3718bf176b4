// Starting a child in its own job. A child is forked from the job service's one
// long-lived spawner thread (the parent-death signal follows the thread that
// forked), leads a new process group with SIGKILL as its parent-death signal,
// and execs an argument vector, never a shell string. A guard process in the
// same group kills the whole group when the application dies, so the child's
// own children go too.
//
//   Command cmd{.program = "claude", .args = {"--version"}, .stdout_mode = Stdio::Piped};
//   auto child = vorma::process::spawn_child_in_job(cmd);
//   if (!child) return fail("Failed to start claude: {}", child.error().message);
//   read_all(child->stdout_fd.get());   // dropping `*child` ends its whole tree
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/job.h"
#include "vorma-core/error.h"
#include "vorma-core/owned_fd.h"

namespace vorma::process {

enum class Stdio { Inherit, Null, Piped };

// What to start, prepared by the caller.
struct Command {
  // A path (with a '/'), or a name looked up on the child's PATH.
  std::string program{};
  std::vector<std::string> args{}; // without the program itself
  std::optional<std::filesystem::path> working_dir{};
  bool clear_env = false;                // start from an empty environment
  std::vector<std::string> env_set{};    // "NAME=value", replacing any inherited NAME
  std::vector<std::string> env_remove{}; // NAMEs left out
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
};

// A file descriptor closed with its owner.
using vorma::OwnedFd;

// A running child with its piped streams (close-on-exec descriptors, -1 where
// not piped) and the job that holds it and the processes it starts. Dropping
// the value ends the job and reaps the child.
class ChildInJob {
public:
  ChildInJob(pid_t pid, Job job) : pid_(pid), job_(std::move(job)) {}
  ~ChildInJob();
  ChildInJob(ChildInJob&&) noexcept;
  ChildInJob& operator=(ChildInJob&&) = delete;

  pid_t pid() const { return pid_; }
  Job& job() { return job_; }
  OwnedFd stdin_fd, stdout_fd, stderr_fd;

  // Waits for the child to end and gives its wait status (see waitpid(2)).
  // The job stays: the child's own children may still run.
  Result<int> wait();
  // The child's wait status if it has ended, nothing while it runs.
  Result<std::optional<int>> try_wait();

private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  Job job_;
};

// Starts `command` through the process-wide job service. A child whose job
// cannot be set up is not started: the error is returned. A program that
// cannot be found or executed is an error too, and leaves nothing running.
Result<ChildInJob> spawn_child_in_job(const Command& command);

// Starts `command` in a session of its own, outside every job and without a
// parent-death signal, so it may outlive the application (a window the user
// works in). Nobody waits for it: once it ends, the job service reaps it with
// the other orphans. Gives its pid; a program that cannot be found or executed
// is an error and leaves nothing running.
Result<pid_t> spawn_detached(const Command& command);

// The full path of `program` as the child would run it: itself when it holds
// a '/', else the first executable match on `path_list` (colon-separated).
std::optional<std::string> find_on_path(const std::string& program, const std::string& path_list);

} // namespace vorma::process
