#include "app/engine/persistence/start_hooks.h"

#include <memory>
#include <utility>

#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {

namespace {
constexpr std::string_view kTarget = "vorma_app::engine::persistence::start_hooks";

// A one-shot thread that ends after its single step, joined at exit.
ThreadSpawner background_spawner(AppHandle& app) {
  return [&app](std::string name, std::function<void()> body) {
    if (auto started = spawn_background(app, name, std::move(body)); !started)
      log::error(kTarget, "Failed to start the {} thread: {}", name, started.error().message);
  };
}
} // namespace

StartHooks start_hooks(AppHandle& app) {
  StartHooks hooks;
  if (auto registered = app.managed<StartHooks>()) hooks = *registered;
  if (!hooks.run_after) hooks.run_after = runtime_delay(app.runtime());
  if (!hooks.spawn_thread) hooks.spawn_thread = background_spawner(app);
  return hooks;
}

} // namespace vorma::app::engine
