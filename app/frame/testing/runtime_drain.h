// Waits until the work queued so far on both of a runtime's pools has run,
// for tests whose code under test spawns tasks (each pool of a test runtime
// has one thread, so its tasks run in order).
//
//   Runtime runtime{1, 1};
//   start_disclosure_nudge(app, generation);
//   testing::drain(runtime);            // the task has run
#pragma once

#include <future>

#include "app/frame/runtime.h"

namespace vorma::app::testing {

inline void drain(Runtime& runtime) {
  for (bool blocking : {false, true}) {
    std::promise<void> done;
    auto ran = done.get_future();
    auto mark = [&done] { done.set_value(); };
    blocking ? runtime.spawn_blocking(mark) : runtime.spawn(mark);
    ran.wait();
  }
}

} // namespace vorma::app::testing
