// A finished run's outcome as the settled turn the bubble shows and the host
// keeps: its status, body and the outcome's own fields.
//
//   AgentTurn settled = settle_turn(tap->stamp_turn_elapsed(), std::move(answer));
#pragma once

#include <string>

#include "app/agent_window/runner/outcome.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

// "The assistant is already working on something.", "Stopped.", … for an
// outcome that is not an answer.
std::string outcome_text(const TurnOutcome& outcome);

AgentTurn settle_turn(AgentTurn working, TurnAnswer answer);

} // namespace vorma::app::agent_window
