// The time, the waits and the short-lived threads of the windows' timed
// steps (the drag watcher, the bubble's second hide, the build), so that
// tests can give their own and run a thread's body where they like.
//
//   state.timing.now = [&] { return fake_now; };
//   state.timing.start_thread = [&](std::string, std::function<void()> body) {
//     bodies.push_back(std::move(body));
//     return Status{};
//   };
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

using SteadyTime = std::chrono::steady_clock::time_point;

// Starts `body` on a named thread that nobody joins (it holds what it uses);
// the error is why the thread could not start.
Status start_detached_thread(std::string name, std::function<void()> body);

struct WindowTiming {
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
  Sleeper* sleeper = &real_sleeper();
  std::function<Status(std::string name, std::function<void()> body)> start_thread =
      start_detached_thread;
};

} // namespace vorma::app::agent_window
