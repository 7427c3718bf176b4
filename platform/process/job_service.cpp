#include "platform/process/job_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/process/job_members.h"
#include "platform/process/spawn_plan.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::process {

namespace {

constexpr const char* kSharedTarget = "vorma_app::process_job";
constexpr const char* kChildTarget = "vorma_app::child_job";
constexpr auto kReapInterval = std::chrono::seconds(2);
// Passes an ended child outside every job is left to whoever may wait for it
// (about half a minute) before it is reaped as an orphan.
constexpr int kPassesBeforeReaping = 15;

// The process-wide service, and the process that started it (or failed to).
std::atomic<JobService*> g_shared{nullptr};
std::atomic<pid_t> g_shared_owner{0};
std::atomic<pid_t> g_shared_failed{0};

// What a forked child reports through its close-on-exec error pipe when it
// cannot exec: the errno and the stage that failed.
enum Stage : int { kStageChdir = 1, kStageExec = 2 };

[[noreturn]] void child_fail(int error_fd, int stage) {
  const int report[2] = {errno, stage};
  [[maybe_unused]] auto n = ::write(error_fd, report, sizeof report);
  ::_exit(127);
}

// Runs in the forked child: only async-signal-safe calls until exec. A child
// in a session of its own has no parent-death signal: it may outlive us.
[[noreturn]] void exec_child(const SpawnPlan& plan, pid_t parent, int error_fd, bool own_session) {
  if (own_session) {
    ::setsid();
  } else {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The parent may have died between fork and prctl: then no signal will come.
    if (::getppid() != parent) ::_exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    int fd = plan.child_fds[target];
    if (fd == SpawnPlan::kNull) fd = ::open("/dev/null", O_RDWR);
    if (fd == target)
      ::fcntl(fd, F_SETFD, 0); // already in place: only keep it across exec
    else if (fd >= 0)
      ::dup2(fd, target);
  }
  // Descriptors the application opened without close-on-exec stay out of the child.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (plan.working_dir && ::chdir(plan.working_dir->c_str()) != 0)
    child_fail(error_fd, kStageChdir);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  child_fail(error_fd, kStageExec);
}

// Runs in the forked guard: joins group `pgid` and, when the application dies
// (its parent-death signal), kills the whole group, itself included.
[[noreturn]] void run_guard(pid_t pgid, pid_t parent) {
  if (::setpgid(0, pgid) != 0) ::_exit(0);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP, 0, 0, 0);
  if (::getppid() != parent) {
    ::kill(0, SIGKILL);
    ::_exit(0);
  }
  ::close_range(0, ~0U, 0);
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  for (;;)
    if (::sigwaitinfo(&hup, nullptr) == SIGHUP) {
      ::kill(0, SIGKILL);
      ::_exit(0);
    }
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Blocks every signal on the calling thread for its lifetime, so that a fork
// made meanwhile starts its child with no handler running.
class AllSignalsBlocked {
public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
  sigset_t old_;
};

// Forks a guard into group `pgid`; its pid, or an error.
Result<pid_t> fork_guard(pid_t pgid) {
  const pid_t parent = ::getpid();
  pid_t guard;
  {
    AllSignalsBlocked blocked;
    guard = ::fork();
    if (guard == 0) run_guard(pgid, parent);
  }
  if (guard < 0) return fail("fork: {}", std::strerror(errno));
  if (::setpgid(guard, pgid) != 0) {
    const int error = errno;
    ::kill(guard, SIGKILL);
    reap(guard);
    return fail("setpgid: {}", std::strerror(error));
  }
  return guard;
}

struct StatLine {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  pid_t pgrp = 0;
  unsigned long long start_time = 0; // clock ticks after boot: with the pid, one process
};

std::optional<StatLine> read_stat(const std::string& pid_text) {
  std::ifstream in("/proc/" + pid_text + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  StatLine out;
  out.pid = std::atoi(line.c_str());
  // Fields 3 to 5, then field 22.
  if (std::sscanf(line.c_str() + close + 1,
                  " %c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &out.state, &out.ppid, &out.pgrp, &out.start_time) != 4)
    return std::nullopt;
  return out;
}

} // namespace

struct JobService::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  NamedThread thread;

  std::mutex jobs_mutex;
  std::vector<std::weak_ptr<Job::Members>> live;
  std::set<pid_t> job_groups; // every group a job held: its leader is its owner's to reap

  std::once_flag shared_once;
  std::optional<Job> shared;

  std::mutex reap_mutex;
  // The ended children earlier passes left to their owners, with how many
  // passes have seen each.
  std::map<std::pair<pid_t, unsigned long long>, int> left_to_owners;

  // The children whose owners reap them, however late: every job's leading
  // child (its `ChildInJob`) and the guards of live jobs (reaped as the job ends).
  bool owned_child(const StatLine& stat) {
    std::lock_guard lock(jobs_mutex);
    if (stat.pid == stat.pgrp && job_groups.contains(stat.pgrp)) return true;
    for (const auto& weak : live) {
      const auto members = weak.lock();
      if (!members) continue;
      std::lock_guard members_lock(members->mutex);
      for (const auto& member : members->members)
        if (member.guard == stat.pid) return true;
    }
    return false;
  }

  void run(JobService& service) {
    std::unique_lock lock(mutex);
    for (;;) {
      const bool woken =
          wake.wait_for(lock, kReapInterval, [&] { return stopping || !tasks.empty(); });
      while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      if (stopping) return;
      if (!woken) {
        lock.unlock();
        service.reap_orphans();
        lock.lock();
      }
    }
  }

  // Runs `body` on the spawner thread and waits for its result.
  template <class T> T on_spawner(std::function<T()> body) {
    std::packaged_task<T()> task(std::move(body));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex);
      tasks.emplace_back([&task] { task(); });
    }
    wake.notify_one();
    return result.get();
  }

  void track(const Job& job, std::optional<pid_t> group) {
    std::lock_guard lock(jobs_mutex);
    std::erase_if(live, [](const auto& weak) { return weak.expired(); });
    if (job.members_) live.push_back(job.members_);
    if (group) job_groups.insert(*group);
  }

  // Spawner thread: forks and execs the child; its pid once the exec succeeded.
  Result<pid_t> fork_exec(SpawnPlan& plan, const std::string& program, bool own_session) {
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0)
      return fail("Failed to start {}: {}", program, std::strerror(errno));
    const pid_t parent = ::getpid();
    pid_t pid;
    {
      AllSignalsBlocked blocked;
      pid = ::fork();
      if (pid == 0) exec_child(plan, parent, error_pipe[1], own_session);
    }
    const int fork_error = errno;
    ::close(error_pipe[1]);
    plan.close_child_ends();
    if (pid < 0) {
      ::close(error_pipe[0]);
      return fail("Failed to start {}: {}", program, std::strerror(fork_error));
    }
    // Also done by the child; whichever runs first wins. Never for a session
    // leader to be: setsid refuses a process that already leads a group.
    if (!own_session) ::setpgid(pid, pid);
    int report[2] = {0, 0};
    ssize_t n;
    while ((n = ::read(error_pipe[0], report, sizeof report)) < 0 && errno == EINTR) {
    }
    ::close(error_pipe[0]);
    if (n > 0) {
      reap(pid);
      if (report[1] == kStageChdir)
        return fail("Failed to start {}: cannot enter {}: {}", program, *plan.working_dir,
                    std::strerror(report[0]));
      return fail("Failed to start {}: {}", program, std::strerror(report[0]));
    }
    return pid;
  }

  // Spawner thread: forks the child and its guard.
  Result<ChildInJob> fork_child(SpawnPlan& plan, const std::string& program) {
    VORMA_ASSIGN_OR_RETURN(const pid_t pid, fork_exec(plan, program, /*own_session=*/false));
    auto guard = fork_guard(pid);
    if (!guard) {
      ::kill(-pid, SIGKILL);
      reap(pid);
      log::warn(kChildTarget, "[job] pid {} not started: its job could not be set up: {}", pid,
                guard.error().message);
      return fail("Failed to start {}: its job could not be set up: {}", program,
                  guard.error().message);
    }
    Job job;
    job.add_group(pid, *guard);
    track(job, pid);
    ChildInJob child(pid, std::move(job));
    child.stdin_fd = std::move(plan.parent_fds[0]);
    child.stdout_fd = std::move(plan.parent_fds[1]);
    child.stderr_fd = std::move(plan.parent_fds[2]);
    return child;
  }
};

JobService::JobService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<JobService>> JobService::start() {
  std::unique_ptr<JobService> service(new JobService(std::make_unique<Impl>()));
  auto* raw = service.get();
  auto thread = NamedThread::spawn("spawner", [raw] { raw->impl_->run(*raw); });
  if (!thread) return fail("Failed to start the spawner thread: {}", thread.error().message);
  service->impl_->thread = std::move(*thread);
  return service;
}

JobService* JobService::shared() {
  // A forked copy of the application has no spawner thread of its own: the
  // service it inherited is left alone and a new one is started.
  static std::mutex starting;
  if (auto* service = shared_if_started()) return service;
  std::lock_guard lock(starting);
  if (auto* service = shared_if_started()) return service;
  if (g_shared_failed.load() == ::getpid()) return nullptr;
  auto started = start();
  if (!started) {
    log::error(kSharedTarget, "[job] {}", started.error().message);
    g_shared_failed.store(::getpid());
    return nullptr;
  }
  // Kept until the process ends: its thread is the parent of every child.
  JobService* raw = started->release();
  g_shared_owner.store(::getpid());
  g_shared.store(raw);
  return raw;
}

JobService* JobService::shared_if_started() {
  auto* service = g_shared.load();
  return service && g_shared_owner.load() == ::getpid() ? service : nullptr;
}

JobService::~JobService() {
  end_all();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_one();
  impl_->thread.join();
}

Result<Job> JobService::create_job() {
  Job job;
  impl_->track(job, std::nullopt);
  return job;
}

Result<ChildInJob> JobService::spawn(const Command& command) {
  VORMA_ASSIGN_OR_RETURN(auto plan, SpawnPlan::prepare(command));
  return impl_->on_spawner<Result<ChildInJob>>(
      [&] { return impl_->fork_child(plan, command.program); });
}

Result<pid_t> JobService::spawn_detached(const Command& command) {
  VORMA_ASSIGN_OR_RETURN(auto plan, SpawnPlan::prepare(command));
  return impl_->on_spawner<Result<pid_t>>(
      [&] { return impl_->fork_exec(plan, command.program, /*own_session=*/true); });
}

Job* JobService::shared_job() {
  std::call_once(impl_->shared_once, [this] {
    auto job = create_job();
    if (!job) {
      log::warn(kSharedTarget, "[job] {}: child processes will not be auto-killed on parent exit",
                job.error().message);
      return;
    }
    impl_->shared.emplace(std::move(*job));
    log::info(kSharedTarget, "[job] created kill-on-close job object for child processes");
  });
  return impl_->shared ? &*impl_->shared : nullptr;
}

void JobService::assign(pid_t pid) {
  Job* job = shared_job();
  if (!job) return;
  const pid_t pgid = ::getpgid(pid);
  if (pgid < 0) {
    log::warn(kSharedTarget, "[job] OpenProcess(pid={}) failed: {} — child not added to job", pid,
              std::strerror(errno));
    return;
  }
  if (pgid == ::getpgrp()) {
    // Killing its group would kill the application: the process ends alone.
    job->add_process(pid);
    log::info(kSharedTarget, "[job] assigned pid {} to kill-on-close job object", pid);
    return;
  }
  // A guard in the group ends it when the application dies; without one (the
  // group is in another session) the group still ends with the job.
  auto guard = impl_->on_spawner<Result<pid_t>>([pgid] { return fork_guard(pgid); });
  if (!guard)
    log::warn(kSharedTarget, "[job] AssignProcessToJobObject(pid={}) failed: {}", pid,
              guard.error().message);
  job->add_group(pgid, guard ? *guard : 0);
  impl_->track(*job, pgid);
  if (guard) log::info(kSharedTarget, "[job] assigned pid {} to kill-on-close job object", pid);
}

void JobService::end_all() {
  std::vector<std::shared_ptr<Job::Members>> jobs;
  {
    std::lock_guard lock(impl_->jobs_mutex);
    for (const auto& weak : impl_->live)
      if (auto members = weak.lock()) jobs.push_back(std::move(members));
  }
  for (const auto& members : jobs)
    members->end();
}

void JobService::reap_orphans() {
  std::lock_guard reaping(impl_->reap_mutex);
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  std::map<std::pair<pid_t, unsigned long long>, int> ended;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const auto stat = read_stat(entry->d_name);
    if (!stat || stat->state != 'Z' || stat->ppid != self || impl_->owned_child(*stat)) continue;
    // Other ended children are orphans reparented to us (grandchildren from our
    // jobs, programs GLib launched for the opener), or children of code that
    // waits for its own (GLib's child watch of the web processes among them,
    // which runs when the UI loop does): a child still unreaped after many
    // passes is nobody's. Reaping a watched one would take its exit status
    // from its owner, so a loop that is only slow keeps its children.
    const std::pair key{stat->pid, stat->start_time};
    const auto seen = impl_->left_to_owners.find(key);
    const int passes = seen == impl_->left_to_owners.end() ? 1 : seen->second + 1;
    if (passes > kPassesBeforeReaping)
      ::waitpid(stat->pid, nullptr, WNOHANG);
    else
      ended.emplace(key, passes);
  }
  ::closedir(proc);
  impl_->left_to_owners = std::move(ended);
}

} // namespace vorma::process
