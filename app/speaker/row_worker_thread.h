// The received-row worker's own thread: started by a start-up service row,
// stopped and joined when the application shuts its spawned work down.
//
//   state->row_maybes_thread->start(app);
//   state.row_maybes_thread->stop_and_join(state);    // shutdown
#pragma once

#include <mutex>
#include <optional>

#include "vorma-core/thread.h"

namespace vorma::app {
class AppHandle;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker {

// A thread that cannot be made only warns ("speaker: row_maybes_spawn_failed err=").
class RowMaybesWorkerThread {
public:
  void start(AppHandle& app);
  void stop_and_join(AppState& state);

private:
  std::mutex mutex_;
  std::optional<NamedThread> thread_;
};

} // namespace vorma::app::speaker
