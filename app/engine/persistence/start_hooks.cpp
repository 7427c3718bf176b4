#include "app/engine/persistence/start_hooks.h"

#include <memory>
#include <utility>

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::engine {

namespace {
constexpr std::string_view kTarget = "vorma_app::engine::persistence::start_hooks";

void spawn_detached(std::string name, std::function<void()> body) {
  auto thread = NamedThread::spawn(name, std::move(body));
  if (!thread) {
    log::error(kTarget, "Failed to start the {} thread: {}", name, thread.error().message);
    return;
  }
  // A one-shot thread that ends after its single step; nothing joins it.
  thread->detach();
}
} // namespace

StartHooks start_hooks(AppHandle& app) {
  StartHooks hooks;
  if (auto registered = app.managed<StartHooks>()) hooks = *registered;
  if (!hooks.run_after) hooks.run_after = runtime_delay(app.runtime());
  if (!hooks.spawn_thread) hooks.spawn_thread = spawn_detached;
  return hooks;
}

} // namespace vorma::app::engine
