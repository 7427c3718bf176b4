// The part of an agent run that every kind of run shares: the program
// located, then, from a built command line, the run permit, the warm child or
// a cold one, its standard input, the line loop, the exit wait, the end-of-run
// checks and the sign-in check, giving one outcome. A question's run and a
// write-up's proposal run differ only in what they hand in.
//
//   auto program = locate_program(agent, environment, tools, sink);
//   if (!program) return program.error();
//   return run_built(ChildRun{.agent = agent, ..., .built = std::move(built)});
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/agent_window/answer/streamed_answer.h"
#include "app/agent_window/consent/consent_state.h"
#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/prompt/mcp_config.h"
#include "app/agent_window/runner/outcome.h"
#include "app/agent_window/runner/runner.h"
#include "app/agent_window/turn/progress_sink.h"
#include "app/cli_path/find_cli_tool.h"
#include "app/llm/cli_agent/agent.h"

namespace vorma::app::agent_window::internal {

struct LocatedProgram {
  std::string program;                   // the found path, as text
  std::optional<std::string> path_value; // the child's PATH, when it gets one
};

// The back end's program by the finder, and the PATH its child gets; marks
// "resolved". Not found: the outcome the run ends with.
std::expected<LocatedProgram, TurnOutcome> locate_program(const llm::cli_agent::CliAgent& agent,
                                                          const RunEnvironment& environment,
                                                          CliToolFinder& tools, ProgressSink& sink);

struct ChildRun {
  const llm::cli_agent::CliAgent& agent;
  HostRunState& host;
  ProgressSink& sink;
  const RunEnvironment& environment;
  CliToolFinder& tools; // asked for the sign-in state after a failure
  std::string turn_id;
  BuiltTurn built;
  // Consent handling, only when the command line has the child ask and a
  // notifier shows the asks; none: no reply channel, nothing put to the user.
  ConsentNotifier consent;
  std::optional<RunGrants> grants;
  // Kept by the caller until the run ends (the child reads its "mcp.json");
  // none: the run has no MCP set-up.
  const McpRunConfig* mcp = nullptr;
  // Fed as the answer streams; none: nothing streamed (no deltas, no voice,
  // no `begin`), the answer text only collected.
  StreamedAnswer* answer = nullptr;
  std::function<void(const OrderedJson&)> emit_delta;
};

// From the permit to the checked outcome.
TurnOutcome run_built(ChildRun run);

} // namespace vorma::app::agent_window::internal
