/*
 * Holds the state the sync threads share and owns those threads. create fills the gaps in
 * SyncCoreParts with defaults, so a caller can replace the clock, a step, the tick body or the
 * publisher separately. The life cycle has an order: attach sets the listener, mark_started lets
 * spawn accept work, and shutdown refuses further work, wakes both loops and joins what was
 * started. Ticks come back into the core through run_tick_body, open_engine and refresh_status.
 */
#include "app/sync/real/sync_core.h"

#include <utility>

#include "app/sync/engine/sync_engine.h"
#include "app/sync/incoming/incoming_files.h"
#include "app/sync/lifecycle/sync_tick.h"
#include "app/sync/real/scheduler.h"
#include "app/sync/status/refresh_status.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync";

class SteadySchedulerClock final : public SchedulerClock {
public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool wait_until(WakeSignal& signal, TimePoint deadline) override {
    return signal.wait_until(deadline);
  }
};

// The default steps: the real sweep of the incoming folder and the real tick.
SyncSteps with_default_steps(SyncSteps steps) {
  // Each empty step is filled by itself, so a caller may replace one and keep the other defaults.
  if (!steps.sweep_incoming) steps.sweep_incoming = sweep_incoming_step;
  if (!steps.current_group) steps.current_group = stored_group_id;
  if (!steps.expire_sync_data)
    steps.expire_sync_data = [](SyncEngine& engine, std::uint64_t now, bool kicked) {
      return expire_sync_data(engine, now, kicked, group_tick_hooks());
    };
  return steps;
}

} // namespace

std::shared_ptr<SchedulerClock> steady_scheduler_clock() {
  return std::make_shared<SteadySchedulerClock>();
}

// A core has to live in a shared_ptr, because pairing_env calls weak_from_this on it.
std::shared_ptr<SyncCore> SyncCore::create(SyncCoreParts parts) {
  return std::make_shared<SyncCore>(Private{}, std::move(parts));
}

// Afterwards pairing, group, clock, the tick body and the publisher are filled in even if the
// caller left them out. db and engines may stay empty, so their users check them first.
SyncCore::SyncCore(Private, SyncCoreParts parts)
    : data_dir(std::move(parts.data_dir)), db(std::move(parts.db)),
      credentials(std::move(parts.credentials)), engines(std::move(parts.engines)),
      pairing(parts.pairing ? std::move(parts.pairing) : std::make_shared<PairingSlot>()),
      endpoint(std::move(parts.endpoint)),
      group(parts.group ? std::move(parts.group) : null_pairing_group_side()),
      steps(with_default_steps(std::move(parts.steps))),
      clock(parts.clock ? std::move(parts.clock) : steady_scheduler_clock()),
      open_engine_(std::move(parts.open_engine)),
      tick_body_(parts.tick_body ? std::move(parts.tick_body) : run_tick),
      publish_status_(parts.publish_status ? std::move(parts.publish_status)
                                           : PublishStatus(StatusRefresh::run)) {}

// Harmless after an explicit shutdown: the thread list is empty by then, so no thread is joined
// twice.
SyncCore::~SyncCore() { shutdown(); }

EngineOpen SyncCore::open_engine(bool create) const {
  // The caller's opener comes first, then the engine slot. With neither, the result is an empty
  // engine, which a tick takes as nothing to do and not as an error.
  EngineOpen opened = open_engine_ ? open_engine_(create)
                      : engines    ? engines->open(create)
                                   : EngineOpen(std::shared_ptr<SyncEngine>{});
  // Staged phone recordings reach the importer through the application's
  // listener, which the engine learns once the core has started.
  if (opened && *opened && !(*opened)->host.load())
    if (auto attached = listener()) (*opened)->host.store(std::move(attached));
  return opened;
}

TickOutcome SyncCore::run_tick_body() { return tick_body_(*this); }

void SyncCore::refresh_status(bool forced) { publish_status_(*this, forced); }

void change_then_refresh(SyncCore& core, const std::function<void()>& change) {
  try {
    change();
  } catch (...) {
    core.refresh_status(true);
    throw;
  }
  core.refresh_status(true);
}

bool SyncCore::attach(std::shared_ptr<SyncListener> listener) {
  std::lock_guard lock(listener_mutex_);
  if (listener_ || !listener) return false;
  listener_ = std::move(listener);
  return true;
}

// Returns a copy taken under the lock, which keeps the listener alive while the caller uses it
// with the lock released.
std::shared_ptr<SyncListener> SyncCore::listener() const {
  std::lock_guard lock(listener_mutex_);
  return listener_;
}

void SyncCore::mark_started() {
  std::lock_guard lock(threads_mutex_);
  started_ = true;
}

// The caller must hold threads_mutex_. Threads still at work are skipped, so a spawn does not wait
// for them.
void SyncCore::join_finished_locked() {
  std::erase_if(threads_, [](Spawned& spawned) {
    if (!spawned.finished->load()) return false;
    spawned.thread.join();
    return true;
  });
}

bool SyncCore::spawn(std::string name, std::function<void()> work) {
  std::lock_guard lock(threads_mutex_);
  // Checked under the mutex that shutdown holds while it sets stopping_ and takes the list. A new
  // thread is therefore either in that list and joined, or refused here.
  if (!started_ || stopping_.load()) return false;
  join_finished_locked();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto thread = NamedThread::spawn(name, [work = std::move(work), finished] {
    // Marked even when `work` throws, so the next spawn joins this thread.
    struct MarkFinished {
      std::atomic<bool>& flag;
      ~MarkFinished() { flag.store(true); }
    } mark{*finished};
    work();
  });
  if (!thread) {
    log::warn(kTarget, "sync: spawn_failed name={} err={}", name, thread.error().message);
    return false;
  }
  threads_.push_back({std::move(*thread), std::move(finished)});
  return true;
}

void SyncCore::shutdown() {
  // The threads are moved out and joined after the mutex is released. A worker may call spawn,
  // which needs that mutex, so joining under it could block both sides for good.
  std::vector<Spawned> threads;
  {
    std::lock_guard lock(threads_mutex_);
    stopping_.store(true);
    threads = std::move(threads_);
    threads_.clear();
  }
  // Notified after stopping_ is set, so a loop that wakes sees it and returns instead of running
  // another turn.
  kick_signal.notify();
  pairing_view_signal.notify();
  // A pairing waiting on its relay ends at once instead of at its deadline.
  pairing->cancel();
  for (auto& spawned : threads)
    spawned.thread.join();
}

PairingEnv SyncCore::pairing_env() {
  // The hook holds the core weakly, so a pairing that keeps it does not keep the core alive. Once
  // the core is gone the hook returns false, just as a refused spawn does.
  std::weak_ptr<SyncCore> weak = weak_from_this();
  return PairingEnv{.slot = pairing,
                    .endpoint = endpoint,
                    .group = group,
                    .spawn = [weak](std::string name, std::function<void()> work) {
                      auto core = weak.lock();
                      return core && core->spawn(std::move(name), std::move(work));
                    }};
}

} // namespace vorma::app::sync
