#include "app/frame/runtime.h"
#include "app/frame/runtime_io.h"

#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app {

namespace asio = boost::asio;

namespace {
constexpr std::string_view kTarget = "vorma_app::runtime";

// A task that throws must not take a worker down with it.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log::error(kTarget, "A background task failed: {}", e.what());
  } catch (...) {
    log::error(kTarget, "A background task failed with an unknown exception");
  }
}
} // namespace

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::thread_pool blocking;
  std::vector<NamedThread> workers;
  // Guards `stopped` and every post: a caller that saw the runtime running
  // must have posted before shutdown joins the threads that would run it.
  std::mutex gate;
  bool stopped = false;
  std::function<void()> post_window_hook;

  // Posts `task` to `where` unless shutdown has begun; false when refused.
  template <class Executor> bool post_unless_stopped(Executor& where, std::function<void()>& task) {
    std::lock_guard lock(gate);
    if (stopped) return false;
    if (post_window_hook) std::exchange(post_window_hook, {})();
    asio::post(where, [task = std::move(task)] { run_guarded(task); });
    return true;
  }

  explicit Impl(unsigned blocking_threads) : blocking(blocking_threads) {}
};

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>(blocking_threads == 0 ? 1 : blocking_threads)) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    auto thread = NamedThread::spawn("runtime-worker", [impl = impl_.get()] { impl->io.run(); });
    if (thread)
      impl_->workers.push_back(std::move(*thread));
    else
      log::error(kTarget, "Failed to start a runtime worker: {}", thread.error().message);
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) {
  // A refused task is destroyed here, on return.
  (void)impl_->post_unless_stopped(impl_->io, task);
}

void Runtime::spawn_blocking(std::function<void()> task) {
  // Run outside the gate: the task may itself spawn.
  if (!impl_->post_unless_stopped(impl_->blocking, task)) run_guarded(task);
}

bool Runtime::try_spawn_blocking(std::function<void()> task) {
  // A refused task is destroyed here, on return.
  return impl_->post_unless_stopped(impl_->blocking, task);
}

void Runtime::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(impl_->gate);
  if (impl_->stopped) return;
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
    if (!ec) run_guarded(task);
  });
}

void Runtime::hold_next_post_for_testing(std::function<void()> hook) {
  std::lock_guard lock(impl_->gate);
  impl_->post_window_hook = std::move(hook);
}

boost::asio::io_context& runtime_io_context(Runtime& runtime) { return runtime.impl_->io; }

void Runtime::shutdown() {
  {
    std::lock_guard lock(impl_->gate);
    if (impl_->stopped) return;
    impl_->stopped = true;
  }
  impl_->work.reset();
  impl_->io.stop();
  for (auto& worker : impl_->workers)
    worker.join();
  impl_->workers.clear();
  // Queued blocking work still runs: someone may wait for its outcome, and a
  // queued write must not be lost.
  impl_->blocking.join();
}

} // namespace vorma::app
