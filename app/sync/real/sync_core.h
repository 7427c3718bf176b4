// The sync core: the one shared state behind the sync service. It holds the
// library, the credential store, the engine slot, the pairing slot, the sync
// server and the group side, the listener attached at start, the scheduler's
// wake-up signal and time stamps, and the named threads that sync runs (the
// scheduler, the pairing watcher, pairing attempts), which it joins at shutdown.
//
//   auto core = SyncCore::create(std::move(parts));
//   core->spawn("sync-pair-join", [] { ... });   // false before start or while shutting down
//   change_then_refresh(*core, [&] { done = remove_device(...); });   // then "sync:status"
//   core->shutdown();                            // at process exit: joins every thread
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/sync/endpoint/sync_endpoint.h"
#include "app/sync/engine/tick_report.h"
#include "app/sync/pairing/group_side.h"
#include "app/sync/pairing/pairing_env.h"
#include "app/sync/pairing/pairing_slot.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"
#include "vorma-core/wake_signal.h"
#include "vorma-sync-core/bytes.h"

namespace vorma::credentials {
class CredentialStore;
}
namespace vorma::app::database {
class DbPool;
class Connection;
} // namespace vorma::app::database

namespace vorma::app::sync {

class EngineSlot;
struct SyncEngine;
class SyncListener;
class SyncCore;

// Sync is off, not set up, or has no group.
struct NothingToDo {};
struct TickError {
  std::string text;
};
using TickOutcome = std::variant<NothingToDo, TickReport, TickError>;

// The scheduler's time: the monotonic clock and its wait on the wake-up
// signal. Tests give one that moves on by itself instead of waiting.
class SchedulerClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~SchedulerClock() = default;
  virtual TimePoint now() = 0;
  // Until `deadline` or a permit of `signal`; true when woken by the permit.
  virtual bool wait_until(WakeSignal& signal, TimePoint deadline) = 0;
};

// The steady clock and the signal's own wait.
std::shared_ptr<SchedulerClock> steady_scheduler_clock();

using EngineOpen = std::expected<std::shared_ptr<SyncEngine>, std::string>;

// The group lifecycle's steps that the tick and the watcher call. Each empty
// one takes its default form: the group lifecycle of this build has nothing
// to expire, gather or publish, and no computer has a stored group.
struct SyncSteps {
  // Sweeps the incoming folder of stale staged files, under the writer.
  std::function<Status(database::Connection& writer, const std::filesystem::path& incoming,
                       std::uint64_t now_ms)>
      sweep_incoming{};
  // The group of the stored roster; none without one.
  std::function<std::optional<vorma::sync::GroupId>(database::DbPool& db)> current_group{};
  // The tick driver: the whole exchange under the engine lock.
  std::function<TickOutcome(SyncEngine& engine, std::uint64_t now_ms, bool kicked)>
      expire_sync_data{};
};

// Recomputes the status and tells the listener when it changed (always when
// forced). It takes the writer, so the core runs it only where no writer can
// be held: after a change has returned, and between the scheduler's steps.
using PublishStatus = std::function<void(SyncCore& core, bool forced)>;

struct SyncCoreParts {
  std::filesystem::path data_dir{};
  std::shared_ptr<database::DbPool> db{};
  std::shared_ptr<credentials::CredentialStore> credentials{};
  // The engine slot; null: sync was never turned on here.
  std::shared_ptr<EngineSlot> engines{};
  // Tests open their own engine; empty: the slot's `open`.
  std::function<EngineOpen(bool create)> open_engine{};
  std::shared_ptr<PairingSlot> pairing{}; // null: a fresh slot
  SyncEndpoint endpoint{};
  std::shared_ptr<PairingGroupSide> group{}; // null: `null_pairing_group_side()`
  SyncSteps steps{};
  std::shared_ptr<SchedulerClock> clock{}; // null: the steady clock
  // The body of one tick; empty: `run_tick`.
  std::function<TickOutcome(SyncCore&)> tick_body{};
  // Empty: the real status refresh.
  PublishStatus publish_status{};
};

// A monotonic instant behind its own lock.
class LockedInstant {
public:
  std::optional<SchedulerClock::TimePoint> get() const {
    std::lock_guard lock(mutex_);
    return at_;
  }
  void set(SchedulerClock::TimePoint at) {
    std::lock_guard lock(mutex_);
    at_ = at;
  }

private:
  mutable std::mutex mutex_;
  std::optional<SchedulerClock::TimePoint> at_;
};

class SyncCore : public std::enable_shared_from_this<SyncCore> {
  struct Private {};

public:
  static std::shared_ptr<SyncCore> create(SyncCoreParts parts);
  SyncCore(Private, SyncCoreParts parts);
  SyncCore(const SyncCore&) = delete;
  SyncCore& operator=(const SyncCore&) = delete;
  ~SyncCore();

  const std::filesystem::path data_dir;
  const std::shared_ptr<database::DbPool> db;
  const std::shared_ptr<credentials::CredentialStore> credentials;
  const std::shared_ptr<EngineSlot> engines;
  const std::shared_ptr<PairingSlot> pairing;
  const SyncEndpoint endpoint;
  const std::shared_ptr<PairingGroupSide> group;
  const SyncSteps steps;
  const std::shared_ptr<SchedulerClock> clock;

  // What the scheduler waits on beside its timer: one permit at most.
  WakeSignal kick_signal;
  // Wakes the pairing watcher after a change of the pairing view.
  WakeSignal pairing_view_signal;
  LockedInstant last_tick_started;
  LockedInstant pairing_done_at;
  // Set by `kick`, taken and reset by the next tick.
  std::atomic<bool> kicked{false};
  // The text of the last tick that failed, so that one failure repeated tick
  // after tick (a keyring out of reach) is logged once; a tick that did not
  // fail clears it.
  std::mutex last_tick_failure_mutex;
  std::optional<std::string> last_tick_failure;

  // The view last handed to the listener (its compact JSON text) and the
  // group last seen, for the status.
  std::mutex last_status_mutex;
  std::optional<std::string> last_status;
  std::mutex last_group_mutex;
  std::optional<vorma::sync::GroupId> last_group;

  // The engine once sync was turned on here; none before; or the failure's text.
  EngineOpen open_engine(bool create) const;
  TickOutcome run_tick_body();

  // Fills the set-once listener cell; false (the listener dropped) when it was set.
  bool attach(std::shared_ptr<SyncListener> listener);
  // The attached listener, or null before start.
  std::shared_ptr<SyncListener> listener() const;

  // From here on `spawn` runs threads.
  void mark_started();
  // Starts `work` on a thread of that name, joined at shutdown; false before
  // start, while shutting down, or when the thread cannot be made (logged).
  bool spawn(std::string name, std::function<void()> work);
  // Set once `shutdown` began: the core's loops end.
  bool stopping() const { return stopping_.load(); }
  // Ends the loops, cancels a pairing in progress and joins every thread.
  void shutdown();

  // What a pairing attempt needs: the slot, the server, the group side and
  // the core's own threads.
  PairingEnv pairing_env();

private:
  friend void change_then_refresh(SyncCore& core, const std::function<void()>& change);
  friend TickOutcome run_tick(SyncCore& core);
  void refresh_status(bool forced);

  struct Spawned {
    NamedThread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void join_finished_locked();

  std::function<EngineOpen(bool)> open_engine_;
  std::function<TickOutcome(SyncCore&)> tick_body_;
  PublishStatus publish_status_;

  mutable std::mutex listener_mutex_;
  std::shared_ptr<SyncListener> listener_;

  std::mutex threads_mutex_;
  bool started_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<Spawned> threads_;
};

// The one way to change sync state on the user's behalf: runs `change`, then
// the forced status refresh, whichever way the change ended (a throw too).
// Whatever the change locked has been released by then.
void change_then_refresh(SyncCore& core, const std::function<void()>& change);

} // namespace vorma::app::sync
