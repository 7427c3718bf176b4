/*
 * Runs an endless loop in the background: wait, refresh the insights marked as dirty, wait again.
 * A wait ends by its timer or by wake(), and the state under mutex_ lets just one of them start
 * the next cycle. A wake during a cycle is remembered and makes the next wait end at once.
 * Preparation is tried in each cycle until it succeeds, and the refresh runs either way.
 */
#include "app/insights/worker/insights_worker.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/database/invalidation.h"
#include "app/database/neighbours.h"
#include "app/frame/app_handle.h"
#include "app/insights/maintenance.h"
#include "vorma-core/log.h"

namespace vorma::app::insights {
namespace {

constexpr std::string_view kTarget = "vorma_app::insights";

class InsightsWorker final : public database::InsightsWake,
                             public std::enable_shared_from_this<InsightsWorker> {
public:
  InsightsWorker(AppHandle& app, InsightsWorkerInputs inputs)
      : app_(app), inputs_(std::move(inputs)) {}

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      // Not waiting means that a cycle is running or about to. Several wakes in that time fold
      // into one flag and so into one extra cycle.
      if (!waiting_) {
        woken_while_working_ = true;
        return;
      }
      waiting_ = false;
      ++wait_number_; // the pending timer's end is now stale
    }
    // Called after the lock is released, because the cycle ends in wait(), which takes the same
    // mutex.
    start_cycle();
  }

  // Waits `delay`, or not at all when a wake came while working.
  void wait(std::chrono::milliseconds delay) {
    // Stays 0 when a wake is pending, which means that no timer is needed.
    std::uint64_t number = 0;
    {
      std::lock_guard lock(mutex_);
      if (woken_while_working_) {
        woken_while_working_ = false;
      } else {
        waiting_ = true;
        number = ++wait_number_;
      }
    }
    if (number == 0) return start_cycle();
    inputs_.scheduler.after(delay,
                            [self = shared_from_this(), number] { self->wait_ended(number); });
  }

private:
  void wait_ended(std::uint64_t number) {
    {
      std::lock_guard lock(mutex_);
      // If a wake ends wait 4, the number goes to 5 and the next wait is 6. The late timer of wait
      // 4 then finds a worker that is waiting, but under another number, and does nothing.
      if (!waiting_ || number != wait_number_) return; // a wake ended this wait already
      waiting_ = false;
    }
    start_cycle();
  }

  void start_cycle() {
    // The captured pointer keeps the worker alive while the task is queued. The next wait begins
    // only after the cycle, so cycles never overlap.
    inputs_.scheduler.blocking([self = shared_from_this()] {
      self->cycle();
      self->wait(kInsightsWait);
    });
  }

  // Runs on the blocking side, one step after the other.
  void cycle() {
    database::DbPool& pool = *inputs_.pool;
    if (!prepared_) prepare(pool);
    drain(pool);
  }

  void prepare(database::DbPool& pool) {
    std::string failure;
    // An empty result means that the step threw. A filled one can still hold an error, so the two
    // are logged apart.
    auto prepared = run_step([&] { return prepare_insights(pool); }, failure);
    if (!prepared)
      log::warn(kTarget, "Insights preparation task failed: {}", failure);
    else if (!*prepared)
      log::warn(kTarget, "Insights preparation failed: {}", prepared->error().message);
    else
      prepared_ = true;
  }

  void drain(database::DbPool& pool) {
    std::string failure;
    auto changed = run_step(
        [&] { return refresh_dirty_insights(pool, kOldestMarkFirst, std::nullopt, inputs_.label); },
        failure);
    if (!changed)
      log::warn(kTarget, "Insights drain task failed: {}", failure);
    else if (!*changed)
      log::warn(kTarget, "Insights drain failed: {}", changed->error().message);
    else if (**changed > 0)
      database::emit_db_invalidated(app_,
                                    {database::DbDomain::Insights, database::DbDomain::Meetings});
  }

  // The step's outcome, or nothing with `failure` set when it threw.
  template <class Step>
  static auto run_step(Step&& step, std::string& failure) -> std::optional<decltype(step())> {
    // Exceptions end here as text, so a failing step cannot keep the cycle from reaching its next
    // wait.
    try {
      return step();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "task panicked";
    }
    return std::nullopt;
  }

  // Held by reference, so the app must outlive the worker.
  AppHandle& app_;
  const InsightsWorkerInputs inputs_;
  bool prepared_ = false; // only the running cycle touches it

  std::mutex mutex_;
  bool waiting_ = false;             // guarded by mutex_
  bool woken_while_working_ = false; // guarded by mutex_
  std::uint64_t wait_number_ = 0;    // guarded by mutex_; 0 is never a wait's number
};

} // namespace

std::shared_ptr<database::InsightsWake> insights_worker_loop(AppHandle& app,
                                                             InsightsWorkerInputs inputs) {
  // Has to be owned by a shared_ptr before wait() is called, since shared_from_this() throws
  // otherwise.
  auto worker = std::make_shared<InsightsWorker>(app, std::move(inputs));
  // A wake that comes in before the first wait is kept by the flag and starts the first cycle
  // without delay.
  app.manage<database::InsightsWake>(worker);
  worker->wait(kInsightsFirstWait);
  return worker;
}

void spawn_insights_worker(AppHandle& app, std::shared_ptr<database::DbPool> pool) {
  // The cycle dereferences the pool without a check, so a missing one is turned away here.
  if (!pool) {
    log::warn(kTarget, "Insights worker not started: the library is not open");
    return;
  }
  // The returned pointer can be dropped, because the pending timer holds its own share of the
  // worker.
  insights_worker_loop(app, {std::move(pool), boot::runtime_scheduler(app.runtime()), {}});
}

} // namespace vorma::app::insights
