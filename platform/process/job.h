// A kill-on-close job: process groups that end together. Ending the job, or
// dropping it, sends SIGKILL to every group it holds, so the children that a
// member started go too. A job made by the job service is also ended when the
// application ends its work at exit (`end_all_jobs`).
//
//   auto job = vorma::process::create_kill_on_close_job();
//   if (job) job->add_group(server_pgid);   // ends with `*job`
#pragma once

#include <sys/types.h>

#include <memory>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::process {

class Job {
public:
  Job();
  ~Job();
  Job(Job&&) noexcept;
  Job& operator=(Job&&) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Records the process group `pgid` as a member. `guard` is the job's guard
  // process in that group (our child, reaped when the job ends), or 0.
  void add_group(pid_t pgid, pid_t guard = 0);
  // Records a single process that shares the application's own group and so
  // cannot be ended by group: it is killed alone.
  void add_process(pid_t pid);
  // Kills every member now. Later additions are killed at once. Idempotent.
  void end();
  bool ended() const;
  // The member process groups, oldest first.
  std::vector<pid_t> groups() const;

  struct Members; // shared with the job service's list of live jobs

private:
  friend class JobService;
  std::shared_ptr<Members> members_;
};

// A new job, known to the process-wide job service so that it also ends at exit.
Result<Job> create_kill_on_close_job();

// The one process-wide job for processes started elsewhere, made on first use
// and kept until the process ends; null for the rest of the run if it could
// not be made (never retried).
Job* shared_child_job();

// Puts the already running process `pid` into the shared job: its process
// group is recorded and ends with that job. Failures are logged.
void assign_to_job(pid_t pid);

// Ends every job the process-wide service made (the application's exit).
// Does nothing when the service never started.
void end_all_jobs();

// Makes the application a child subreaper: orphaned descendants (grandchildren
// of its jobs, programs that other code launched) are reparented to it, and the
// process-wide job service, started here, reaps them.
Status become_child_subreaper();

} // namespace vorma::process
