/*
 * Turns a missing or unready agent program into the outcome the user reads, its sentence chosen
 * from the agent and the reason.
 */
#include "app/agent_window/runner/internal/program.h"

#include <fmt/format.h>

#include "app/agent_window/exec/child.h"

namespace vorma::app::agent_window::internal {

TurnOutcome unready(const llm::cli_agent::CliAgent& agent, BackendStatus cause) {
  // The braces evaluate from left to right, so the sentence is made from the cause before the
  // cause is moved into the outcome.
  TurnOutcome outcome{OutcomeKind::Unready, unready_text(agent, cause), std::move(cause)};
  return outcome;
}

TurnOutcome missing_program(const llm::cli_agent::CliAgent& agent, LookupFailure failure) {
  const std::string label(agent.label());
  if (failure == LookupFailure::NotFound) {
    if (auto cause = build_unready_cause(agent, llm::CliSignInStatus::NotInstalled))
      return unready(agent, std::move(*cause));
    return TurnOutcome::failed(
        fmt::format("{} was not found. Install it, or check that it's on your PATH.", label));
  }
  return TurnOutcome::failed(cli_not_found_error(agent.command(), label, failure));
}

} // namespace vorma::app::agent_window::internal
