#include "app/agent_window/exec/warm.h"

#include <optional>
#include <string>
#include <utility>

#include "app/agent_window/exec/child.h"
#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/prompt/mcp_config.h"
#include "app/cli_path/search_path.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "vorma_app::agent_window::exec::warm";

// Ends a warm-up that found nothing to start: bound to its request count or
// its generation, so that it never clears a slot another warm-up claimed.
void give_up(const WarmRequest& request, std::string_view reason) {
  WarmSlot& slot = request.host->warm;
  if (request.claim)
    slot.drop_warm_if_current(request.number, reason);
  else
    slot.clear_warm_if_mine(request.number);
}

} // namespace

void warm_child(WarmRequest request) {
  if (!request.host) return;
  WarmSlot& slot = request.host->warm;
  const RunEnvironment& environment = request.environment;
  const settings::AgentProfile& profile = request.profile;
  const auto& agent = agent_for(profile.backend);

  const auto tools = environment.tools ? environment.tools : std::make_shared<CliToolFinder>();
  const CliLookup lookup = tools->find(agent.command());
  if (!lookup.path) {
    give_up(request, "its backend is not installed");
    return;
  }
  const std::string program = to_valid_utf8(lookup.path->string());
  const auto path_value =
      find_on_path(program, environment.path_value ? environment.path_value() : registry_path());

  // As the turn's run builds them: a read-only run leaves the library out.
  std::optional<McpRunConfig> mcp =
      write_mcp_config_file(profile, request.limit == AccessLevel::ReadOnly, environment.mcp);
  BuiltTurn built = build_turn_prompt(agent, program, profile,
                                      RunOptions{.opening_text = {},
                                                 .kind = request.kind,
                                                 .limit = request.limit,
                                                 .speaks = request.speaks},
                                      path_value, mcp);
  if (!built.invocation.interactive) {
    // Such a child reads its whole prompt before it does anything.
    log::info(kTarget, "agent: {}'s spoken turns read their prompt to EOF, so none is kept warm",
              profile.name);
    give_up(request, "its spoken turns read their prompt to EOF");
    return;
  }

  std::uint64_t generation = request.number;
  if (request.claim) {
    const std::optional<std::string> mcp_json =
        mcp ? std::optional<std::string>(mcp->json) : std::nullopt;
    const auto claimed =
        slot.claim_warm_up(request.number, child_command_of(built.invocation), mcp_json);
    if (!claimed) return;
    generation = *claimed;
  }

  log::info(kTarget, "agent: warming a child for {}", profile.name);
  const auto failed = [&](const std::string& error) {
    log::warn(kTarget, "agent: couldn't warm a child: {}", error);
    slot.clear_warm_if_mine(generation);
  };
  auto prepared = prepare_agent_command(std::move(built.invocation), environment.temp_base);
  if (!prepared) return failed(prepared.error().message);
  if (prepared->command.empty()) return failed("no command to warm");
  auto spawned = spawn_agent_child(*prepared, request.host->jobs);
  if (!spawned) return failed(spawned.error().message);

  WarmChild warm;
  warm.command = child_command_of(*prepared);
  warm.child = std::make_unique<SpawnedChild>(std::move(*spawned));
  warm.prepared = std::move(*prepared);
  warm.mcp = std::move(mcp);
  // A slot that moved on meanwhile (a run gave up on it, another press
  // claimed it) ends the child at once.
  slot.fill(generation, std::move(warm));
}

} // namespace vorma::app::agent_window
