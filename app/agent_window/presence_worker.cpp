#include "app/agent_window/presence_worker.h"

#include <string_view>

#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kTarget = "agent_window::presence";
} // namespace

void wake_presence_worker(AppHandle& app, PresenceReason reason) {
  if (!presence_worker(app).wake(reason))
    log::error(kTarget, "agent: the ear's presence worker has stopped");
}

} // namespace vorma::app::agent_window
