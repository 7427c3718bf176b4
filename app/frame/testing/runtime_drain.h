// Waits until the work queued so far on both of a runtime's pools has run,
// for tests whose code under test spawns tasks (each pool of a test runtime
// has one thread, so its tasks run in order).
//
//   Runtime runtime{1, 1};
//   start_disclosure_nudge(app, generation);
//   testing::drain(runtime);            // the task has run
#pragma once

#include <future>
#include <memory>

#include "app/frame/runtime.h"

namespace vorma::app::testing {

inline void drain(Runtime& runtime) {
  for (bool blocking : {false, true}) {
    // The mark alone owns its promise: a runtime that has shut down drops it
    // unrun, which breaks the promise and ends the wait.
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    auto mark = [done = std::move(done)] { done->set_value(); };
    blocking ? runtime.spawn_blocking(std::move(mark)) : runtime.spawn(std::move(mark));
    ran.wait();
  }
}

} // namespace vorma::app::testing
