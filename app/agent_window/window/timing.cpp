#include "app/agent_window/window/timing.h"

#include "vorma-core/thread.h"

namespace vorma::app::agent_window {

Status start_detached_thread(std::string name, std::function<void()> body) {
  VORMA_ASSIGN_OR_RETURN(NamedThread thread, NamedThread::spawn(std::move(name), std::move(body)));
  thread.detach();
  return {};
}

} // namespace vorma::app::agent_window
