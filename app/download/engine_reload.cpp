/*
 * Restarts the speech engine at once or leaves a reload owed in the download manager's flag. An
 * immediate request checks the engine and the sessions, then restarts or raises the flag. A later
 * call takes the flag down and schedules a task, which checks both again because either may have
 * changed during the delay. If that check fails, the flag goes back up for another attempt.
 */
#include "app/download/engine_reload.h"

#include "app/download/download_manager.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {

constexpr std::string_view kTarget = "vorma_app::download::reload";

void deferred_reload_task(const EngineReloadContext& context) {
  if (!reload_context_ready(context)) return;
  const bool starting_or_active = session::session_active_or_starting(*context.sessions);
  const bool models_ready = context.engine->models_loaded();
  if (starting_or_active || !models_ready) {
    // The flag was cleared when this task was scheduled; without raising it again the reload would
    // be lost.
    context.downloads->reload_deferred().store(true);
    log::info(kTarget,
              "Re-deferring engine reload (starting_or_active={}, models_ready={}); will retry "
              "on the next stop or ready handshake",
              starting_or_active, models_ready);
    return;
  }
  context.engine->restart();
  log::info(kTarget, "Engine reloaded with new model paths (deferred)");
}

} // namespace

DelayedRunner runtime_delay(Runtime& runtime) {
  // Holds the runtime by reference, so the runtime must outlive the returned function.
  return [&runtime](std::chrono::milliseconds delay, std::function<void()> task) {
    runtime.run_after(delay, std::move(task));
  };
}

EngineReloadContext app_reload_context(AppHandle& app) {
  // Keeps one state for both reads below, so the registry and the manager come from the same
  // state.
  const auto state = app.state();
  return EngineReloadContext{
      .engine = app.managed<ReloadableEngine>(),
      .sessions = state ? state->session : nullptr,
      .downloads = state ? state->downloads : nullptr,
      .run_after = runtime_delay(app.runtime()),
      .emit_restarted = [&app] { emit_engine_restarted(app); },
  };
}

bool reload_context_ready(const EngineReloadContext& context) {
  return context.engine && context.sessions && context.downloads;
}

void restart_engine_or_defer(const EngineReloadContext& context) {
  if (!reload_context_ready(context)) return;
  // Tested before the session, so an engine without models leaves no reload owed here.
  if (!context.engine->models_loaded()) {
    log::debug(kTarget, "restart_engine_or_defer: engine not yet loaded; relying on first-load "
                        "to read new setting");
    return;
  }
  if (session::session_active_or_starting(*context.sessions)) {
    log::info(kTarget, "Active or starting session — deferring engine reload until session ends");
    context.downloads->reload_deferred().store(true);
    return;
  }
  context.engine->restart();
  log::info(kTarget, "Engine restarted via settings change");
  if (context.emit_restarted) context.emit_restarted();
}

bool perform_deferred_engine_reload(const EngineReloadContext& context) {
  if (!context.downloads) return false;
  // Reading and clearing in one atomic step lets only one of several simultaneous callers take the
  // owed reload.
  if (!context.downloads->reload_deferred().exchange(false)) return false;
  log::info(kTarget, "Performing deferred engine reload");
  // The context is captured by copy, so its shared pointers keep the engine, registry and manager
  // alive until the task runs.
  auto task = [context] { deferred_reload_task(context); };
  // Without a timer the task runs at once, inside this call.
  if (context.run_after)
    context.run_after(kDeferredReloadDelay, std::move(task));
  else
    task();
  return true;
}

void emit_engine_restarted(AppHandle& app) { app.shell().emit("engine:restarted", nullptr); }

} // namespace vorma::app
