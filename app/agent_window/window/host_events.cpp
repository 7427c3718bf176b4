#include "app/agent_window/window/host_events.h"

namespace vorma::app::agent_window {

std::shared_ptr<HostEvents> window_host_events(std::shared_ptr<HostEvents> inner,
                                               std::weak_ptr<WindowParts>) {
  return inner;
}

} // namespace vorma::app::agent_window
