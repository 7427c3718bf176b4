/*
 * Hands a timed step's body to the caller's own starter when one is set, else to the runtime's
 * blocking pool, which gets no name.
 */
#include "app/agent_window/window/timing.h"

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"

namespace vorma::app::agent_window {

Status start_timed_step(AppHandle& app, const WindowTiming& timing, std::string name,
                        std::function<void()> body) {
  if (timing.start_thread) return timing.start_thread(std::move(name), std::move(body));
  app.runtime().spawn_blocking(std::move(body));
  return {};
}

} // namespace vorma::app::agent_window
