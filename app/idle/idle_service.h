// The idle manager's place in the running application: created over the
// state's services and registered on the handle, its tick thread, and the
// hooks the import pipeline and the main window call.
//
//   register_idle_manager(app, *state);        // once the state is built
//   VORMA_TRY(start_idle_manager(app));        // start-up, after the pre-warm
//   on_import_started(app);                    // the import begins to decode
#pragma once

#include <chrono>
#include <memory>

#include "app/idle/idle_manager.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::app {
class AppHandle;
struct AppState;
struct DownloadPhase;
} // namespace vorma::app

namespace vorma::app::idle {

// Creates the idle manager over the state's session, summary slot, download
// state, settings, local model server and library, and the dictation activity
// registered on the handle (the null form when none is); registers it on the
// handle as `IdleManager` and as the recording yield's `llm::IdleManagerView`.
// A second call keeps the first manager.
std::shared_ptr<IdleManager> register_idle_manager(AppHandle& app, const AppState& state);

// Owns the thread "idle-manager-tick", which ticks the manager once per
// interval until the owner goes (stopping wakes and joins it).
class IdleTicker {
public:
  ~IdleTicker();
  // Starts the thread; fails with "idle-manager-tick spawn failed".
  static Result<std::shared_ptr<IdleTicker>> start(std::shared_ptr<IdleManager> manager,
                                                   std::chrono::milliseconds interval);
  void stop();

private:
  IdleTicker() = default;
  struct Shared;
  std::shared_ptr<Shared> shared_;
  NamedThread thread_;
};

// Starts the tick thread of the registered manager (registering one first if
// needed) and logs "IdleManager started — llm=…, idle_threshold_secs=…, tick
// interval 30s". A second call does nothing. Fails only when the thread cannot
// be made: "idle-manager-tick spawn failed".
Status start_idle_manager(AppHandle& app);

// The import pipeline's call when it begins to decode a file for import.
void on_import_started(AppHandle& app);

// A copy of the overall model download status; idle without a download service.
DownloadPhase model_download_status(const AppState& state);

} // namespace vorma::app::idle
