/*
 * Registers one idle manager built from the application's services and drives it from a timed
 * thread. start_idle_manager fetches or makes the manager, gives it to a ticker and puts the
 * ticker on the handle, where its presence marks start-up as done. The tick thread and its owner
 * share a stop flag and a wake signal, and the owner joins the thread before it goes. The
 * remaining functions do nothing, or answer a default, when what they need is absent.
 */
#include "app/idle/idle_service.h"

#include <atomic>

#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/state.h"
#include "app/idle/residency_name.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-core/wake_signal.h"

namespace vorma::app::idle {

namespace {
constexpr std::string_view kTarget = "vorma_app::idle";
} // namespace

std::shared_ptr<IdleManager> register_idle_manager(AppHandle& app, const AppState& state) {
  if (auto existing = app.managed<IdleManager>()) return existing;
  auto manager = std::make_shared<IdleManager>(IdleManagerParts{
      .dictation = app.managed<DictationActivity>(),
      .session = state.session,
      .summaries = state.summary_queue,
      .downloads = state.downloads ? state.downloads->state() : nullptr,
      .settings = state.settings,
      .server = local_model_server(state.local_model),
      .activity = state.db,
      .now = {},
      .wall_now = {},
      // The stop of an import goes on without the import, on a thread the exit
      // joins; a thread that cannot be made costs the import the wait instead
      // of leaving the model loaded.
      .run_in_background =
          [&app](std::function<void()> work) {
            if (!spawn_background(app, "model-stop", work)) work();
          },
  });
  app.manage<IdleManager>(manager);
  manager = app.managed<IdleManager>(); // a concurrent registration may have won
  // Taken from the re-read pointer, so that both types on the handle lead to one manager.
  app.manage<llm::IdleManagerView>(manager);
  return manager;
}

struct IdleTicker::Shared {
  std::atomic<bool> stopping{false};
  WakeSignal wake;
};

IdleTicker::~IdleTicker() { stop(); }

Result<std::shared_ptr<IdleTicker>> IdleTicker::start(std::shared_ptr<IdleManager> manager,
                                                      std::chrono::milliseconds interval) {
  std::shared_ptr<IdleTicker> ticker(new IdleTicker());
  ticker->shared_ = std::make_shared<Shared>();
  // The thread holds the shared state and the manager but not the ticker; owning the ticker would
  // keep its destructor, and so the join, from running.
  auto thread = NamedThread::spawn(
      "idle-manager-tick", [shared = ticker->shared_, manager = std::move(manager), interval] {
        for (;;) {
          shared->wake.wait_for(interval);
          if (shared->stopping) return;
          manager->idle_tick();
        }
      });
  if (!thread) return fail("idle-manager-tick spawn failed");
  ticker->thread_ = std::move(*thread);
  return ticker;
}

void IdleTicker::stop() {
  if (!shared_) return;
  // The flag goes up before the wake, so the woken thread finds it set and returns without another
  // tick. A tick already under way is waited for.
  shared_->stopping = true;
  shared_->wake.notify();
  if (thread_.joinable()) thread_.join();
}

Status start_idle_manager(AppHandle& app) {
  if (app.managed<IdleTicker>()) return {};
  const auto state = app.state();
  if (!state) return {};
  auto manager = register_idle_manager(app, *state);
  // A failed spawn leaves the manager registered without a ticker, so a later call can try again
  // with the same manager.
  VORMA_ASSIGN_OR_RETURN(auto ticker, IdleTicker::start(manager, kTickInterval));
  app.manage<IdleTicker>(ticker);
  const auto policy =
      current_warm_policy(state->settings.get()).value_or(settings::WarmPolicySettings{});
  log::info(kTarget, "IdleManager started — llm={}, idle_threshold_secs={}, tick interval {}",
            residency_log_name(policy.llm), policy.idle_threshold_secs,
            duration_text(kTickInterval));
  return {};
}

void on_import_started(AppHandle& app) {
  if (auto manager = app.managed<IdleManager>()) manager->on_import_started();
}

DownloadPhase model_download_status(const AppState& state) {
  if (!state.downloads) return {};
  const auto& shared = *state.downloads->state();
  // The phase is copied into the return value before the lock is released.
  std::lock_guard lock(shared.mutex);
  return shared.value.phase;
}

} // namespace vorma::app::idle
