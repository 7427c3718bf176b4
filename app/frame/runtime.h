// The asynchronous runtime: a small pool of workers for tasks and timers, and a
// separate blocking pool for database, file and child-process work, so that no
// worker waits on a disk.
//
//   runtime.spawn([] { answer(); });
//   runtime.spawn_blocking([] { write_file(); });
//   if (!runtime.try_spawn_blocking([] { speak(); })) say_nothing();
//   runtime.run_after(std::chrono::seconds(10), [] { clean_up(); });
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace vorma::app {

class Runtime {
public:
  Runtime(unsigned workers, unsigned blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker; tasks run concurrently. Once shutdown has begun
  // the task is refused and destroyed unrun, so a promise that only the task
  // holds breaks and its waiter is answered.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool. Once shutdown has begun it runs on the
  // calling thread instead: blocking work is short, and whoever waits for its
  // outcome gets one.
  void spawn_blocking(std::function<void()> task);
  // As `spawn_blocking`, but never on the calling thread: once shutdown has
  // begun the task is refused and destroyed unrun, and the answer is false.
  // For work started by a caller that holds a lock the task takes.
  bool try_spawn_blocking(std::function<void()> task);
  // Runs `task` on a worker once `delay` has passed; shutdown cancels it
  // (destroyed unrun).
  void run_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Stops taking work, lets running tasks end, runs the blocking work already
  // queued and joins every thread. Tasks and timers that never ran are
  // destroyed with the runtime.
  void shutdown();

  // Runs `hook` once, inside the next post, between its check that the
  // runtime still runs and the post itself: lets a test hold a poster in that
  // window while shutdown begins.
  void hold_next_post_for_testing(std::function<void()> hook);

private:
  // Services with sockets of their own reach the workers' io_context through
  // app/frame/runtime_io.h.
  friend boost::asio::io_context& runtime_io_context(Runtime& runtime);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace vorma::app
