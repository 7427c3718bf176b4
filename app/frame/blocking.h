// Runs one piece of blocking work (database, files) on the runtime's blocking
// pool and waits for its outcome, so that a command body keeps its workers
// free of disk waits. A job that throws becomes "Task join error: {}".
//
//   auto meeting = run_blocking<Meeting>(app, [pool, id] { return fetch_meeting(*pool, id); });
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/error.h"

namespace vorma::app {

template <class R> R run_blocking_job(AppHandle& app, std::function<R()> job) {
  auto promise = std::make_shared<std::promise<R>>();
  auto done = promise->get_future();
  // The task owns the promise alone, so a task dropped unrun (the runtime is
  // shutting down) breaks it and the wait below ends.
  app.runtime().spawn_blocking([promise = std::move(promise), job = std::move(job)] {
    try {
      promise->set_value(job());
    } catch (const std::exception& e) {
      promise->set_value(fail("Task join error: {}", e.what()));
    } catch (...) {
      promise->set_value(fail("Task join error: task panicked"));
    }
  });
  try {
    return done.get();
  } catch (const std::future_error& e) {
    return fail("Task join error: {}", e.what());
  }
}

template <class T> Result<T> run_blocking(AppHandle& app, std::function<Result<T>()> job) {
  return run_blocking_job<Result<T>>(app, std::move(job));
}

inline Status run_blocking(AppHandle& app, std::function<Status()> job) {
  return run_blocking_job<Status>(app, std::move(job));
}

} // namespace vorma::app
