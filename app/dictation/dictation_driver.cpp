#include "app/dictation/dictation_driver.h"

#include <deque>
#include <memory>

#include "app/dictation/dictation_clock.h"
#include "app/dictation/dictation_session.h"
#include "app/dictation/driver_context.h"
#include "app/dictation/listen_session.h"
#include "app/frame/app_handle.h"
#include "app/frame/crash_hook.h"
#include "vorma-core/log.h"
#include "vorma-engine/dictation/region_correction.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation::driver";
namespace ed = vorma::engine::dictation;

// Releases every waiter outside the lock and moves the epoch on.
void drain_listen_queue(DictationManager& manager, bool closed) {
  std::deque<ListenWaiterPtr> released;
  {
    std::lock_guard lock(manager.listen_mutex);
    manager.listen_queue.closed = closed;
    ++manager.listen_queue.epoch;
    released.swap(manager.listen_queue.waiters);
    manager.listening.store(false);
  }
}

} // namespace

void run_dictation_driver(AppHandle& app,
                          channel::Receiver<vorma::engine::DictationCommandPtr> commands,
                          vorma::engine::DictationModels models) {
  auto manager = dictation_manager(app);
  auto [jobs, job_inbox] = channel::make_unbounded<ed::RegionJob>();
  auto [results_out, results] = channel::make_unbounded<ed::RegionResult>();
  auto batch = ed::spawn_dictation_batch(std::move(job_inbox), std::move(results_out),
                                         inference::clone_model_handles(models.batch));
  if (!batch) {
    log::error(kTarget, "{}", batch.error().message);
    fatal_start("Failed to spawn dictation-batch thread");
  }
  {
    // The bundle holds the only job sender, so dropping it ends the batch loop.
    auto bundle = std::make_shared<ed::DictationBundle>(std::move(jobs));
    DriverContext context{app, manager, models, bundle, results, commands};
    while (auto command = commands.recv()) {
      if (auto* start = dynamic_cast<StartDictation*>(command->get())) {
        manager->session_running.store(true);
        run_dictation_session(context, std::move(*start));
        manager->session_running.store(false);
      } else if (auto* listen = dynamic_cast<ListenCommand*>(command->get())) {
        run_listen_session(context, std::move(*listen));
      }
      // Stop, Escape and the switches mean nothing with no dictation running.
    }
  }
  { auto dropped = std::move(results); }
  (void)batch->join(); // a fault that ended the batch thread ends with it
  log::info(kTarget, "Dictation driver exiting (control channel closed)");
}

void install_dictation_driver(AppHandle& app, DriverHandle driver) {
  if (!app.state()) return; // `driver` goes here, and its thread ends
  auto manager = dictation_manager(app);
  if (manager->shut_down.load()) return;
  drain_listen_queue(*manager, /*closed=*/true);
  auto replaced = std::make_shared<std::optional<DriverHandle>>();
  {
    std::lock_guard lock(manager->driver_mutex);
    replaced->swap(manager->driver);
    manager->driver.emplace(std::move(driver));
  }
  // Listening works again once the new driver can take the commands; only
  // the exit closes the queue for good.
  {
    std::lock_guard lock(manager->listen_mutex);
    if (!manager->shut_down.load()) manager->listen_queue.closed = false;
  }
  // The old driver may be inside a dictation that runs on; waiting for it
  // here would hold up the model load that installs the new one.
  if (replaced->has_value()) dictation_clock(app).spawn([replaced] { replaced->reset(); });
}

void stop_dictation_driver(AppHandle& app) {
  DictationManager& manager = *dictation_manager(app);
  manager.shut_down.store(true);
  // A running dictation ends with its Stop, so the wait below is short.
  (void)force_stop_dictation(manager);
  drain_listen_queue(manager, /*closed=*/true);
  // A listen session's passes sleep on the clock: its shutdown ends the
  // session (up to its 6-minute ceiling otherwise) and joins the panel's waits.
  dictation_clock(app).shut_down();
  std::optional<DriverHandle> driver;
  {
    std::lock_guard lock(manager.driver_mutex);
    driver.swap(manager.driver);
  }
}

} // namespace vorma::app::dictation
