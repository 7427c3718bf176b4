// Reloading the speech engine without cutting a recording: every reload that
// settings changes, the engine's own load or a finished download batch asks
// for goes through `restart_engine_or_defer`; while a session is active or
// starting the reload is owed instead (the download manager's
// `reload_deferred` flag), and `perform_deferred_engine_reload` pays it once
// the session has stopped, a second later.
//
//   EngineReloadContext reload{engine, state->session, state->downloads,
//                              runtime_delay(app.runtime()), [&app] { emit_engine_restarted(app);
//                              }};
//   restart_engine_or_defer(reload);            // a setting the engine reads changed
//   perform_deferred_engine_reload(reload);     // after a stop, a failed start, a load
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vorma::app {

class AppHandle;
class Runtime;
class DownloadManager;
namespace session {
class SessionRegistry;
}

// The speech engine as the reload logic sees it.
class ReloadableEngine {
public:
  virtual ~ReloadableEngine() = default;
  // Whether a model set is loaded.
  virtual bool models_loaded() const = 0;
  // Loads the models again with the current settings and model paths; while a
  // load is already in flight the engine raises `reload_deferred` itself.
  virtual void restart() = 0;
};

// Runs a task once a delay has passed.
using DelayedRunner = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
// The runtime's timer.
DelayedRunner runtime_delay(Runtime& runtime);

inline constexpr std::chrono::milliseconds kDeferredReloadDelay{1000};

struct EngineReloadContext {
  std::shared_ptr<ReloadableEngine> engine;
  std::shared_ptr<session::SessionRegistry> sessions;
  // Holds the owed-reload flag.
  std::shared_ptr<DownloadManager> downloads;
  DelayedRunner run_after;
  // `engine:restarted`, after a reload made at once.
  std::function<void()> emit_restarted;
};

// The running application's context: its registered engine, the state's
// session registry and download manager, the runtime's timer.
EngineReloadContext app_reload_context(AppHandle& app);

// Whether the context can act: an engine, a session registry and the manager.
bool reload_context_ready(const EngineReloadContext& context);

// Reloads now, or owes the reload while a session is active or starting. An
// engine without loaded models is left to its first load.
void restart_engine_or_defer(const EngineReloadContext& context);

// Pays an owed reload: clears the flag and, a second later, reloads unless a
// session is active or starting again or no models are loaded (the reload is
// then owed again). Answers whether a reload was owed.
bool perform_deferred_engine_reload(const EngineReloadContext& context);

// Emits `engine:restarted` with a null payload to every window.
void emit_engine_restarted(AppHandle& app);

} // namespace vorma::app
