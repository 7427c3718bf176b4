// The members of a job, shared between the job and the job service's list of
// live jobs (which ends them at exit). Internal to the process facility.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

#include "platform/process/job.h"

namespace vorma::process {

struct Job::Members {
  struct Member {
    pid_t id = 0;    // the process group, or the lone process
    pid_t guard = 0; // the group's guard process, reaped when killed
    bool whole_group = true;
  };

  // Records `member`, or kills it at once when the job has ended.
  void add(Member member);
  // Kills and forgets every member; later additions are killed at once.
  void end();

  std::mutex mutex;
  std::vector<Member> members;
  bool ended = false;
};

} // namespace vorma::process
