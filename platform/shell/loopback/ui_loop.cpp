#include "platform/shell/loopback/ui_loop.h"

#include <utility>

namespace vorma::shell {

UiLoop::~UiLoop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }
  // Destroyed outside the lock: a dropped task may post or answer on the way out.
  dropped.clear();
}

int UiLoop::run(const std::function<void()>& on_ready) {
  {
    std::lock_guard lock(mutex_);
    if (ui_thread_) return exit_code_.value_or(0);
    ui_thread_ = std::this_thread::get_id();
    if (exit_code_) return *exit_code_;
    running_ = true;
  }
  if (on_ready) on_ready();
  std::deque<std::function<void()>> dropped;
  int code = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return exit_code_.has_value() || !tasks_.empty(); });
      if (exit_code_) {
        running_ = false;
        code = *exit_code_;
        dropped.swap(tasks_);
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  dropped.clear();
  return code;
}

void UiLoop::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;
    exit_code_ = code;
  }
  wake_.notify_all();
}

Status UiLoop::post(std::function<void()> task) {
  bool inline_run = false;
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return fail("event loop has ended");
    inline_run = running_ && ui_thread_ == std::this_thread::get_id();
    if (!inline_run) tasks_.push_back(std::move(task));
  }
  if (inline_run) {
    task();
  } else {
    wake_.notify_one();
  }
  return {};
}

bool UiLoop::on_ui_thread() const {
  std::lock_guard lock(mutex_);
  return ui_thread_ == std::this_thread::get_id();
}

} // namespace vorma::shell
