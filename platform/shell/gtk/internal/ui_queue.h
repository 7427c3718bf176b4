// The UI queue of the gtk backend: tasks for the GLib main loop's thread, run
// in the order posted, and calls that wait there for their answer. Private to
// platform/shell/gtk.
//
//   auto queue = std::make_shared<UiQueue>();
//   queue->open();  // on the thread that runs the main loop
//   Status shown = call_on_ui(*queue, "show window main", [&]() -> Status { ... });
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>

#include "vorma-core/error.h"

namespace vorma::shell::gtk_internal {

// It is shared by the shell and its pages, so a page that outlives the shell
// (held by a pending answer) finds the queue closed instead of a dangling shell.
class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
  UiQueue() : ui_thread_(std::this_thread::get_id()) {}

  // The calling thread becomes the UI thread and queued tasks may run.
  void open();

  // No task runs any more; queued ones are dropped.
  void close();

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread(); }

  // At once on the UI thread; otherwise after the tasks queued before it.
  Status post(std::function<void()> task);

  // Always queued, even on the UI thread: for work that must not run inside
  // the signal handler that found it.
  Status defer(std::function<void()> task);

private:
  enum class State { NotStarted, Open, Closed };

  bool closed() const;
  std::thread::id ui_thread() const;
  void schedule_locked();
  static gboolean drain(gpointer data);

  mutable std::mutex mutex_;
  State state_ = State::NotStarted;
  std::thread::id ui_thread_;
  std::deque<std::function<void()>> tasks_;
  guint source_ = 0;
};

// Runs `f` on the UI thread and waits for its Result/Status.
template <class F>
auto call_on_ui(UiQueue& queue, std::string_view what, F f) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (queue.on_ui_thread()) return f();
  auto promise = std::make_shared<std::promise<R>>();
  auto answer = promise->get_future();
  auto posted = queue.post([promise, f = std::move(f)]() mutable { promise->set_value(f()); });
  if (!posted) return fail("Failed to {}: {}", what, posted.error().message);
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("Failed to {}: the event loop ended first", what);
  }
}

} // namespace vorma::shell::gtk_internal
