// The waits of a recording start that tests must not sleep through: the
// parked start's timeout, the resume's wait for post-stop work, and the short
// threads the begin and the resume spawn. Registered on the application
// handle; without a registration the runtime's timer and detached named
// threads apply.
//
//   app.manage(std::make_shared<engine::StartHooks>(StartHooks{.run_after = timer.runner()}));
//   start_hooks(app).run_after(hooks.park_timeout, [] { reap(); });
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/download/engine_reload.h" // DelayedRunner

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

using ThreadSpawner = std::function<void(std::string name, std::function<void()> body)>;

struct StartHooks {
  DelayedRunner run_after; // empty: the runtime's timer
  std::chrono::milliseconds park_timeout{std::chrono::seconds(240)};
  std::chrono::milliseconds resume_wait_limit{std::chrono::seconds(30)};
  ThreadSpawner spawn_thread; // empty: a thread of the background group
};

// The registered hooks with every empty member filled by its default.
StartHooks start_hooks(AppHandle& app);

} // namespace vorma::app::engine
