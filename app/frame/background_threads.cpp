#include "app/frame/background_threads.h"

#include "app/frame/app_handle.h"
#include "vorma-core/log.h"
#include "vorma-core/thread_group.h"

namespace vorma::app {

ThreadGroup& background_threads(AppHandle& app) {
  // The handle keeps the group for the whole run: threads reach it through the handle.
  return *app.managed_or_make<ThreadGroup>();
}

Status spawn_background(AppHandle& app, std::string name, std::function<void()> body) {
  return background_threads(app).spawn(std::move(name), std::move(body));
}

bool background_wait(AppHandle& app, std::chrono::steady_clock::duration duration) {
  return background_threads(app).wait_for(duration);
}

std::size_t join_background_threads(AppHandle& app, std::chrono::steady_clock::duration limit) {
  return background_threads(app).close(limit);
}

void finish_background_threads(AppHandle& app) {
  if (const std::size_t left = join_background_threads(app, kBackgroundJoinLimit); left != 0)
    log::warn("vorma_app",
              "[EXIT] {} background thread(s) still running after {}s; ending without them", left,
              kBackgroundJoinLimit.count());
}

} // namespace vorma::app
