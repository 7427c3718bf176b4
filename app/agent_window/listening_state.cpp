#include "app/agent_window/listening_state.h"

#include "app/agent_window/press.h"
#include "app/agent_window/trigger.h"

namespace vorma::app::agent_window {

std::shared_ptr<Listening> make_listening() { return std::make_shared<Listening>(); }

} // namespace vorma::app::agent_window
