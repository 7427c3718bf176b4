// The one agent run of a post-meeting write-up: the turn runner's run with
// tools switched off (a fixed system prompt that forbids them, the back
// end's command line without tools; for Codex only once the probe allows it),
// no MCP set-up, no consent handling and nothing streamed to the bubble, in
// the write-up's own scratch folder. The raw answer goes back to the write-up.
//
//   TurnOutcome outcome = run_agent_proposals(inputs);
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/agent_window/runner/runner.h"

namespace vorma::app::agent_window {

struct ProposalInputs {
  settings::AgentProfile profile; // copied when the write-up started
  std::filesystem::path folder;   // the child's working folder
  std::string prompt;             // the write-up prompt
  std::shared_ptr<HostRunState> host;
  ProgressSink* sink = nullptr; // marks and tool events only
  RunEnvironment environment;
};

// The fixed system prompt with the name and the tools line filled in.
std::string proposal_system_prompt(const settings::AgentProfile& profile);

TurnOutcome run_agent_proposals(ProposalInputs& inputs);

} // namespace vorma::app::agent_window
