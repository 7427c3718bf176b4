// The UI queue drains through an idle source of the GLib main loop, a batch at
// a time.
#include "platform/shell/gtk/internal/ui_queue.h"

#include <utility>

namespace vorma::shell::gtk_internal {

void UiQueue::open() {
  std::lock_guard lock(mutex_);
  ui_thread_ = std::this_thread::get_id();
  state_ = State::Open;
  if (!tasks_.empty()) schedule_locked();
}

void UiQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = State::Closed;
    dropped.swap(tasks_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  // Outside the lock: a dropped task's captures may post again (an
  // unanswered command answers itself when it goes away).
  dropped.clear();
}

Status UiQueue::post(std::function<void()> task) {
  if (on_ui_thread()) {
    if (closed()) return fail("Failed to run a UI task: the event loop has ended");
    task();
    return {};
  }
  return defer(std::move(task));
}

Status UiQueue::defer(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (state_ == State::Closed) return fail("Failed to run a UI task: the event loop has ended");
  tasks_.push_back(std::move(task));
  if (state_ == State::Open) schedule_locked();
  return {};
}

bool UiQueue::closed() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Closed;
}

std::thread::id UiQueue::ui_thread() const {
  std::lock_guard lock(mutex_);
  return ui_thread_;
}

void UiQueue::schedule_locked() {
  if (source_ != 0) return;
  auto* keep = new std::shared_ptr<UiQueue>(shared_from_this());
  source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain, keep, [](gpointer data) {
    delete static_cast<std::shared_ptr<UiQueue>*>(data);
  });
}

gboolean UiQueue::drain(gpointer data) {
  UiQueue& self = **static_cast<std::shared_ptr<UiQueue>*>(data);
  // Only the tasks present now: a stream of posts must not starve the loop.
  std::size_t budget;
  {
    std::lock_guard lock(self.mutex_);
    budget = self.tasks_.size();
  }
  for (; budget > 0; --budget) {
    std::function<void()> task;
    {
      std::lock_guard lock(self.mutex_);
      if (self.tasks_.empty() || self.state_ != State::Open) break;
      task = std::move(self.tasks_.front());
      self.tasks_.pop_front();
    }
    task();
  }
  std::lock_guard lock(self.mutex_);
  if (!self.tasks_.empty() && self.state_ == State::Open) return G_SOURCE_CONTINUE;
  self.source_ = 0;
  return G_SOURCE_REMOVE;
}

} // namespace vorma::shell::gtk_internal
