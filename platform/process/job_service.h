// The job service: the one long-lived spawner thread every child is forked
// from, the list of live jobs that end at exit, the shared job, and the reaping
// of orphans (grandchildren of jobs, programs other code launched). The application has one
// (`JobService::shared()`); tests start their own.
//
//   auto service = vorma::process::JobService::start();
//   auto child = (*service)->spawn(command);
#pragma once

#include <sys/types.h>

#include <memory>

#include "platform/process/job.h"
#include "platform/process/spawn.h"
#include "vorma-core/error.h"

namespace vorma::process {

class JobService {
public:
  // Starts the spawner thread ("spawner").
  static Result<std::unique_ptr<JobService>> start();
  // The process-wide service, started on first use; null if its thread could
  // not start. It lives until the process ends. A forked copy of the process
  // starts its own (the inherited one has no thread there).
  static JobService* shared();
  // The process-wide service if it was started, else null (never starts one).
  static JobService* shared_if_started();

  // Stops and joins the spawner thread; children it forked receive their
  // parent-death signal, so their jobs end.
  ~JobService();
  JobService(const JobService&) = delete;
  JobService& operator=(const JobService&) = delete;

  Result<Job> create_job();
  Result<ChildInJob> spawn(const Command& command);
  // Starts `command` in a session of its own, outside every job; see
  // `spawn_detached` in spawn.h.
  Result<pid_t> spawn_detached(const Command& command);
  // This service's shared job, made once; null after a failure, never retried.
  Job* shared_job();
  // Records the running process `pid` in the shared job (logged, no result).
  void assign(pid_t pid);
  // Ends every live job made by this service.
  void end_all();
  // Reaps this process's ended children that nobody waits for: those still
  // unreaped since the previous call, other than a job's leading child or a
  // live job's guard. The spawner thread calls it every two seconds.
  void reap_orphans();

  struct Impl;

private:
  explicit JobService(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::process
