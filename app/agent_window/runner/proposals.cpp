#include "app/agent_window/runner/proposals.h"

namespace vorma::app::agent_window {

std::string proposal_system_prompt(const settings::AgentProfile&) { return {}; }

TurnOutcome run_agent_proposals(ProposalInputs&) { return TurnOutcome::failed("not built yet"); }

} // namespace vorma::app::agent_window
