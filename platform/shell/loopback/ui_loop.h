// The loopback shell's UI thread: a task queue that the thread calling `run`
// drains in order until `exit`, the way a native toolkit's main loop would.
//
//   UiLoop loop;
//   (void)loop.post([&] { loop.exit(0); });  // from any thread
//   int code = loop.run([] { on_ready(); });
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "vorma-core/error.h"

namespace vorma::shell {

class UiLoop {
public:
  UiLoop() = default;
  UiLoop(const UiLoop&) = delete;
  UiLoop& operator=(const UiLoop&) = delete;
  // Tasks still queued are dropped without running.
  ~UiLoop();

  // Makes the calling thread the UI thread, calls `on_ready` there, then runs
  // posted tasks in order until `exit`. Tasks posted before `run` wait for it.
  // Returns the code given to `exit`; when `exit` came before `run`, at once and
  // without calling `on_ready`. A loop runs once; a second call returns at once.
  int run(const std::function<void()>& on_ready);

  // Ends the loop after the task running now; the tasks still queued are
  // dropped. The first code wins. Callable from any thread, also before `run`.
  void exit(int code);

  // Runs `task` at once when called on the UI thread while the loop runs,
  // otherwise queues it behind the tasks posted before. Fails, dropping the
  // task, once the loop has ended (or `exit` was called).
  Status post(std::function<void()> task);

  // True on the thread that runs (or ran) the loop.
  bool on_ui_thread() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<std::thread::id> ui_thread_;
  bool running_ = false;
  std::optional<int> exit_code_;
};

} // namespace vorma::shell
