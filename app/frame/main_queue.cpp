#include "app/frame/main_queue.h"

#include "app/frame/runtime.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app {

namespace {
constexpr std::string_view kTarget = "vorma_app::main_queue";
constexpr std::chrono::milliseconds kDelay{150};
} // namespace

void post_ui_task(shell::Shell& shell, std::function<void()> task) {
  if (auto posted = shell.post_ui_task(std::move(task)); !posted)
    log::warn(kTarget, "Main thread gone, task dropped: {}", posted.error().message);
}

void post_to_main_queue(AppHandle& app, std::function<void(AppHandle&)> work) {
  post_ui_task(app.shell(), [&app, work = std::move(work)] { work(app); });
}

void post_to_main_queue_after_delay(AppHandle& app, std::function<void(AppHandle&)> work) {
  // A runtime timer, which the runtime's shutdown cancels, rather than a thread of its own.
  app.runtime().run_after(kDelay, [&app, work = std::move(work)]() mutable {
    post_to_main_queue(app, std::move(work));
  });
}

} // namespace vorma::app
