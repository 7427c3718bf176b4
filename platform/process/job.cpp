/*
 * Keeps the processes of a job together and kills them with SIGKILL when the job ends, is assigned
 * over or is destroyed. One mutex guards both the member list and the ended flag, and ending is
 * final. The free functions at the end go through the process-wide job service, which creates the
 * jobs.
 */
#include "platform/process/job.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/process/job_members.h"
#include "platform/process/job_service.h"

namespace vorma::process {

namespace {

void kill_member(const Job::Members::Member& member) {
  // kill with a negative id signals the whole process group.
  if (member.whole_group)
    ::kill(-member.id, SIGKILL);
  else
    ::kill(member.id, SIGKILL);
  // The guard is our child and has just been killed: reaping it cannot block long.
  if (member.guard > 0)
    while (::waitpid(member.guard, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void Job::Members::add(Member member) {
  std::unique_lock lock(mutex);
  // A member that arrives after the end is killed at once instead of stored. The lock is dropped
  // first because the kill may wait for a guard.
  if (ended) {
    lock.unlock();
    kill_member(member);
    return;
  }
  members.push_back(member);
}

void Job::Members::end() {
  std::vector<Member> taken;
  {
    std::lock_guard lock(mutex);
    ended = true;
    // Taking the list out under the lock gives each member to one caller, so a second end finds
    // nothing to kill, and the killing runs with the mutex free.
    taken.swap(members);
  }
  for (const auto& member : taken)
    kill_member(member);
}

Job::Job() : members_(std::make_shared<Members>()) {}
Job::~Job() { end(); }
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    end();
    members_ = std::move(other.members_);
  }
  return *this;
}

void Job::add_group(pid_t pgid, pid_t guard) {
  if (members_) members_->add({pgid, guard, true});
}

void Job::add_process(pid_t pid) {
  // A guard of 0 means there is none to reap.
  if (members_) members_->add({pid, 0, false});
}

void Job::end() {
  if (members_) members_->end();
}

bool Job::ended() const {
  // A moved-from job has no member list and counts as ended.
  if (!members_) return true;
  std::lock_guard lock(members_->mutex);
  return members_->ended;
}

std::vector<pid_t> Job::groups() const {
  std::vector<pid_t> out;
  if (!members_) return out;
  std::lock_guard lock(members_->mutex);
  for (const auto& member : members_->members)
    if (member.whole_group) out.push_back(member.id);
  return out;
}

Result<Job> create_kill_on_close_job() {
  auto* service = JobService::shared();
  if (!service) return fail("Failed to create a job: the job service did not start");
  return service->create_job();
}

Job* shared_child_job() {
  auto* service = JobService::shared();
  return service ? service->shared_job() : nullptr;
}

void assign_to_job(pid_t pid) {
  // Without a service the process is left unassigned, and the caller is not told.
  if (auto* service = JobService::shared()) service->assign(pid);
}

void end_all_jobs() {
  if (auto* service = JobService::shared_if_started()) service->end_all();
}

// From here on, descendants whose parents end are handed to this process instead of init.
Status become_child_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
    return fail("Failed to become a child subreaper: {}", std::strerror(errno));
  // Orphans arrive whether or not a job ever starts; the service reaps them.
  JobService::shared();
  return {};
}

} // namespace vorma::process
