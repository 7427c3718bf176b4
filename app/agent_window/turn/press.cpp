#include "app/agent_window/turn/press.h"

namespace vorma::app::agent_window {

void press_turn(AppHandle&, const std::shared_ptr<TurnCore>&,
                const std::optional<settings::AgentProfile>&, bool) {}

} // namespace vorma::app::agent_window
