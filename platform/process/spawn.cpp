/*
 * Ends and reaps spawned children, finds programs on a PATH, and passes start requests to the
 * shared JobService, which does the spawning. A ChildInJob owns its child until a wait collects
 * it. From then on reaped_ keeps later waits and the destructor away from a pid that the kernel
 * may have given to another process.
 */
#include "platform/process/spawn.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "platform/process/job_service.h"

namespace vorma::process {

// Leaves the source with pid -1, so its destructor neither kills nor waits for the child that has
// moved.
ChildInJob::ChildInJob(ChildInJob&& other) noexcept
    : stdin_fd(std::move(other.stdin_fd)), stdout_fd(std::move(other.stdout_fd)),
      stderr_fd(std::move(other.stderr_fd)), pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_), job_(std::move(other.job_)) {}

ChildInJob::~ChildInJob() {
  stdin_fd.reset();
  job_.end();
  // A child that nobody waited for would otherwise stay a zombie. SIGKILL goes first so that
  // waitpid does not block on a child that still runs.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

Result<int> ChildInJob::wait() {
  if (reaped_ || pid_ <= 0) return fail("Failed to wait for the child: it was already reaped");
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0)
    if (errno != EINTR) return fail("Failed to wait for pid {}: {}", pid_, std::strerror(errno));
  reaped_ = true;
  return status;
}

Result<std::optional<int>> ChildInJob::try_wait() {
  if (reaped_ || pid_ <= 0) return fail("Failed to wait for the child: it was already reaped");
  int status = 0;
  // With WNOHANG, 0 means the child still runs; that becomes an empty optional in a successful
  // Result, distinct from an error.
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done < 0) return fail("Failed to wait for pid {}: {}", pid_, std::strerror(errno));
  if (done == 0) return std::optional<int>{};
  reaped_ = true;
  return std::optional<int>{status};
}

std::optional<std::string> find_on_path(const std::string& program, const std::string& path_list) {
  // Execute permission on a folder only means it can be searched, hence the test for a regular
  // file.
  const auto executable = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos)
    return executable(program) ? std::optional<std::string>(program) : std::nullopt;
  std::string_view rest = path_list;
  // For the list "/a:" this tries /a/program, then the empty rest as ./program, and stops because
  // no colon is left.
  for (;;) {
    const auto colon = rest.find(':');
    // An empty entry means the current folder.
    const std::string_view dir =
        colon == 0 || rest.empty() ? std::string_view(".") : rest.substr(0, colon);
    std::string candidate(dir);
    candidate.push_back('/');
    candidate.append(program);
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

Result<ChildInJob> spawn_child_in_job(const Command& command) {
  auto* service = JobService::shared();
  if (!service) return fail("Failed to start {}: the job service did not start", command.program);
  return service->spawn(command);
}

Result<pid_t> spawn_detached(const Command& command) {
  auto* service = JobService::shared();
  if (!service) return fail("Failed to start {}: the job service did not start", command.program);
  return service->spawn_detached(command);
}

} // namespace vorma::process
