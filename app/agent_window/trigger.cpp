#include "app/agent_window/trigger.h"

namespace vorma::app::agent_window {

std::optional<ReplyWindowLeft> reply_window_left(WindowParts&) { return std::nullopt; }

} // namespace vorma::app::agent_window
