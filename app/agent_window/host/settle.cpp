#include "app/agent_window/host/settle.h"

// Stand-in bodies until settling is written.
namespace vorma::app::agent_window {

std::string outcome_text(const TurnOutcome& outcome) { return outcome.text; }
AgentTurn settle_turn(AgentTurn working, TurnAnswer answer) {
  if (answer.body) {
    working.status = TurnStatus::Answered;
    working.body = *answer.body;
  } else {
    working.status = TurnStatus::Failed;
    working.body = outcome_text(answer.outcome);
  }
  return working;
}

} // namespace vorma::app::agent_window
