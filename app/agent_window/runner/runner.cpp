/*
 * Prepares one assistant turn and hands it to the shared child run. The program is located first,
 * then a warm spawn under way is given time to finish, the MCP configuration is written, and the
 * command line and grants are derived from it. The sink, finder, configuration and answer are lent
 * to the child run, so they must outlive that call.
 */
#include "app/agent_window/runner/runner.h"

#include <map>
#include <utility>

#include "app/agent_window/runner/internal/child_run.h"
#include "app/agent_window/runner/internal/program.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

using llm::cli_agent::CliAgent;

constexpr std::string_view kWarmTarget = "vorma_app::agent_window::warm";

// The workspace permissions a run publishes: none for a run without the
// library's set-up or one whose asker may not act without the user.
std::optional<RunGrants> run_grants(const RunInputs& inputs,
                                    const std::optional<McpRunConfig>& mcp) {
  // No value is not the same as empty grants: a Normal run in another library mode publishes
  // grants even when it has no configuration and no approved program.
  if (inputs.library_mode == 2 || inputs.access != AccessLevel::Normal) return std::nullopt;
  const auto& profile = inputs.profile;
  // Only servers this run's configuration holds; each passed as approved for
  // the definition the user decided on.
  std::map<std::string, WorkspaceServer> servers;
  if (mcp)
    for (const auto& name : mcp->folder_server_names) {
      const auto decision = profile.mcp_decisions.find(name);
      // A server without a decision is left out: if the configuration holds "a" and "b" and only
      // "a" was decided on, the map holds just "a".
      if (decision == profile.mcp_decisions.end()) continue;
      servers[name] = WorkspaceServer{decision->second.definition, true};
    }
  return RunGrants{
      .programs = profile.always_allow,
      .servers =
          library_server_tools(true, servers, profile.mcp_decisions, profile.always_allow_tools),
      .workspace_id = profile.workspace_id,
  };
}

} // namespace

TurnOutcome run_agent_turn(RunInputs& inputs, StreamedAnswer& answer) {
  const CliAgent& agent = agent_for(inputs.profile.backend);
  const RunEnvironment& environment = inputs.environment;
  // Stands in for a missing sink, so the code below can report without null checks.
  NullProgressSink no_sink;
  ProgressSink& sink = inputs.sink ? *inputs.sink : no_sink;
  // The new state stays in the caller's inputs, but it is shared with no other run: there is no
  // warm child to find and no permit to compete for.
  if (!inputs.host) inputs.host = std::make_shared<HostRunState>();
  HostRunState& host = *inputs.host;
  const auto tools = environment.tools ? environment.tools : std::make_shared<CliToolFinder>();

  auto located = internal::locate_program(agent, environment, *tools, sink);
  if (!located) return std::move(located.error());

  // Waits only while a spawn is under way, and no longer than `warm_wait`. A spawn that takes too
  // long costs the turn that wait but doesn't fail it.
  if (host.warm.state() == WarmSlot::State::Spawning &&
      !host.warm.wait_while_spawning(environment.warm_wait)) {
    log::warn(kWarmTarget, "agent: a warm spawn outlasted its wait, so this run starts cold");
    host.warm.release_warm_wait("its spawn outlasted a run's wait");
  }

  // Kept until the run ends: the child reads its "mcp.json" while it runs.
  std::optional<McpRunConfig> mcp;
  // Mode 2 leaves `mcp` empty, which also reaches the prompt builder and the child run as "no
  // configuration".
  if (inputs.library_mode != 2)
    mcp = write_mcp_config_file(inputs.profile, inputs.access == AccessLevel::ReadOnly,
                                environment.mcp);
  BuiltTurn built = build_turn_prompt(agent, located->program, inputs.profile,
                                      RunOptions{.opening_text = inputs.prompt,
                                                 .kind = inputs.kind,
                                                 .limit = inputs.access,
                                                 .speaks = inputs.speak},
                                      located->path_value, mcp);
  // Built from the configuration just written, so a server can't be granted that this run doesn't
  // have.
  std::optional<RunGrants> grants = run_grants(inputs, mcp);
  // `mcp` is passed as a plain pointer to the local above, and the call blocks until the run has
  // ended, which keeps the pointer valid throughout.
  return internal::run_built(internal::ChildRun{
      .agent = agent,
      .host = host,
      .sink = sink,
      .environment = environment,
      .tools = *tools,
      .turn_id = inputs.turn_id,
      .built = std::move(built),
      .consent = inputs.consent,
      .grants = std::move(grants),
      .mcp = mcp ? &*mcp : nullptr,
      .answer = &answer,
      .emit_delta = inputs.emit_delta,
  });
}

// Takes the inputs by value because the run may fill in their host. The same answer object is fed
// during the run and moved into the composer afterwards, whatever the outcome, so the composer
// also deals with runs that failed.
TurnAnswer stream_answer(RunInputs inputs, bool may_decline) {
  StreamedAnswer answer(inputs.speak, may_decline);
  TurnOutcome outcome = run_agent_turn(inputs, answer);
  return compose_turn_answer(std::move(answer), std::move(outcome));
}

} // namespace vorma::app::agent_window
