#include "app/agent_window/runner/internal/program.h"

#include <fmt/format.h>

#include "app/agent_window/exec/child.h"
#include "app/llm/claude_cli/agent.h"
#include "app/llm/codex_cli/agent.h"

namespace vorma::app::agent_window::internal {

const llm::cli_agent::CliAgent& agent_for(settings::AgentBackend backend) {
  return backend == settings::AgentBackend::ClaudeCode ? llm::claude_cli::claude_code_agent()
                                                       : llm::codex_cli::codex_agent();
}

TurnOutcome unready(const llm::cli_agent::CliAgent& agent, BackendStatus cause) {
  TurnOutcome outcome{OutcomeKind::Unready, unready_text(agent, cause), std::move(cause)};
  return outcome;
}

TurnOutcome missing_program(const llm::cli_agent::CliAgent& agent, llm::LookupFailure failure) {
  const std::string label(agent.label());
  if (failure == llm::LookupFailure::NotFound) {
    if (auto cause = build_unready_cause(agent, llm::CliSignInStatus::NotInstalled))
      return unready(agent, std::move(*cause));
    return TurnOutcome::failed(
        fmt::format("{} was not found. Install it, or check that it's on your PATH.", label));
  }
  return TurnOutcome::failed(llm::cli_not_found_error(agent.command(), label, failure));
}

} // namespace vorma::app::agent_window::internal
