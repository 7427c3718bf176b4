// The time, the waits and the short-lived tasks of the windows' timed steps
// (the drag watcher, the bubble's second hide, the build), so that tests can
// give their own and run a task's body where they like.
//
//   state.timing.now = [&] { return fake_now; };
//   state.timing.start_thread = [&](std::string, std::function<void()> body) {
//     bodies.push_back(std::move(body));
//     return Status{};
//   };
//   VORMA_TRY(start_timed_step(app, state.timing, "agent-ear-drag", [...] { ... }));
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

using SteadyTime = std::chrono::steady_clock::time_point;

struct WindowTiming {
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  Sleeper* sleeper = &real_sleeper();
  // Set by tests; empty, the runtime's blocking pool runs the steps.
  std::function<Status(std::string name, std::function<void()> body)> start_thread;
};

// Starts a timed step: on the runtime's blocking pool, which the exit joins
// before the shell and the windows go (the steps sleep and wait for the UI
// thread, so they hold no runtime worker); the error is why it could not start.
Status start_timed_step(AppHandle& app, const WindowTiming& timing, std::string name,
                        std::function<void()> body);

} // namespace vorma::app::agent_window
