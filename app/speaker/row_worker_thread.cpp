/*
 * Runs the row worker on a named thread, and ends it by stopping the queue and then joining.
 */
#include "app/speaker/row_worker_thread.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/received/row_worker.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {
constexpr std::string_view kTarget = "vorma_app::speaker";
}

void RowMaybesWorkerThread::start(AppHandle& app) {
  auto thread = NamedThread::spawn("row-maybes", [&app] { row_maybes_worker(app); });
  if (!thread) {
    log::warn(kTarget, "speaker: row_maybes_spawn_failed err={}", thread.error().message);
    return;
  }
  std::lock_guard hold(mutex_);
  thread_ = std::move(*thread);
}

void RowMaybesWorkerThread::stop_and_join(AppState& state) {
  // Has to precede the join: a loop waiting on an empty queue returns only after the stop.
  state.row_maybes->stop();
  std::optional<NamedThread> thread;
  {
    std::lock_guard hold(mutex_);
    // Swapped out under the lock, joined outside it.
    thread.swap(thread_);
  }
  if (thread) thread->join();
}

} // namespace vorma::app::speaker
