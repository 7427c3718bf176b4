// Which agent program a profile runs, and the outcome when that program is
// not there to run: shared by the turn runner and the back end's readiness
// check, so both give the user the same sentence.
//
//   const CliAgent& agent = agent_for(profile.backend);   // prompt/invocation.h
//   if (!lookup.path) return missing_program(agent, lookup.failure);
#pragma once

#include "app/agent_window/runner/outcome.h"
#include "app/cli_path/search_path.h"
#include "app/llm/cli_agent/agent.h"
#include "app/settings/settings_agents.h"

namespace vorma::app::agent_window::internal {

// The Unready outcome for a readiness problem, with its sentence.
TurnOutcome unready(const llm::cli_agent::CliAgent& agent, BackendStatus cause);

// Not found: the back end's not-installed readiness problem (else the plain
// not-found sentence); a lookup that did not finish: the not-found sentence
// for that failure.
TurnOutcome missing_program(const llm::cli_agent::CliAgent& agent, LookupFailure failure);

} // namespace vorma::app::agent_window::internal
