// The assistant's agent jobs as the bridge host sees them: the process groups
// its command-line agents run in. A bridge peer that is one of their
// processes, or descends from one, is held to the library surface whatever it
// sends. The assistant registers its list on the application handle; while
// none is registered there are no agent jobs.
//
//   auto jobs = std::make_shared<AgentJobList>();
//   app.manage<AgentJobs>(jobs);
//   jobs->add(job_process_group);
//   if (descends_from_agent_job(peer_pid, jobs->process_groups())) hold_to_library();
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

namespace vorma::app::mcp_bridge {

class AgentJobs {
public:
  virtual ~AgentJobs() = default;
  // The process groups of the agent jobs running now.
  virtual std::vector<pid_t> process_groups() const = 0;
};

// A list of process groups under its own lock.
class AgentJobList final : public AgentJobs {
public:
  std::vector<pid_t> process_groups() const override;
  void add(pid_t process_group);
  void remove(pid_t process_group);

private:
  mutable std::mutex mutex_;
  std::vector<pid_t> groups_;
};

// Whether `pid` or one of its ancestors (by the parent links of
// `<proc>/<pid>/stat`) is in one of `groups`. A process that cannot be read
// ends the walk: it is not taken to descend from a job.
bool descends_from_agent_job(pid_t pid, std::span<const pid_t> groups,
                             const std::filesystem::path& proc = "/proc");

} // namespace vorma::app::mcp_bridge
