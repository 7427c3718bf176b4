/*
 * Answers the settings view's request for a workspace's MCP servers. The command checks the
 * workspace and the assistant's state, then moves the slow work to the blocking pool, where Claude
 * Code's own listing is joined with its files and the stored decisions. The reviewed decisions are
 * written back before the job returns, and the command then announces a stored change and answers
 * with the listing.
 */
#include "app/agent_window/commands.h"

#include <memory>
#include <optional>
#include <string>

#include "app/agent_window/assistant_host.h"
#include "app/cli_path/find_cli_tool.h"
#include "app/cli_path/search_path.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/llm/claude_cli/mcp.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

namespace {

namespace mcp = llm::claude_cli;

// Carries both results out of the blocking job: the rows to show, and whether the settings pass
// has something to announce.
struct Review {
  mcp::McpServerListing listing;
  // The pass that switched approvals off; none when nothing changed.
  std::optional<settings::SettingsUpdateOutcome> stored;
};

CommandResult listing_json(const mcp::McpServerListing& listing) {
  auto written = mcp::write_mcp_server_listing(listing);
  if (!written) return fail("Couldn't read the list: {}", written.error().message);
  return std::move(*written);
}

// Blocking: the tool lookup, the listing run, Claude Code's files and the
// settings write.
Result<Review> review_workspace(CliToolFinder& tools, settings::SettingsStore& store,
                                const std::string& workspace_id, const std::string& dir,
                                const settings::McpDecisions& baseline) {
  // The lookup's failure goes into the error text, so the user sees why the tool was not found.
  const CliLookup claude = tools.find("claude");
  if (!claude.path) return fail(cli_not_found_error("claude", "Claude Code", claude.failure));
  VORMA_ASSIGN_OR_RETURN(auto output, mcp::run_claude_mcp_list(*claude.path, dir));

  const mcp::ClaudeMcpSnapshot snapshot = mcp::read_claude_mcp_defs(dir);
  const auto [table, approvals] = mcp::read_mcp_enablement(snapshot, dir);
  Review review;
  // The same baseline goes into the review and into the settings update below, so both start from
  // the decisions copied before the job.
  review.listing =
      mcp::review_mcp_servers(mcp::parse_mcp_list_output(output), table, approvals, baseline);
  // Has to follow the review, whose decisions it stores; an error here is returned in place of the
  // listing.
  VORMA_ASSIGN_OR_RETURN(review.stored,
                         settings::update_workspace_mcp_decisions(store, workspace_id, baseline,
                                                                  review.listing.decisions));
  return review;
}

} // namespace

CommandResult agent_mcp_servers_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto workspace_id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto store, settings::settings_store(call));
  // Holding the snapshot keeps `agents` and `workspace` valid, as both point into it.
  const std::shared_ptr<const settings::Settings> now = store->snapshot();
  const settings::AgentSettings& agents = now->agents;
  const settings::AgentWorkspace* workspace =
      settings::find_workspace(agents.workspaces, workspace_id);
  // Checked before the assistant's state, so an unknown id is an error even while the assistant is
  // off.
  if (workspace == nullptr) return fail("no workspace with id {}", workspace_id);

  const bool assistant_on = state->assistant && state->assistant->enabled();
  if (!assistant_on) return listing_json({});
  // Only a Codex identity gives the empty listing; with no identity set, the review still runs.
  if (agents.identity && agents.identity->backend == settings::AgentBackend::Codex)
    return listing_json({});
  if (!state->cli_tools) return fail("the command-line tool lookup is not available");

  std::shared_ptr<CliToolFinder> tools = state->cli_tools;
  const std::string dir = workspace->dir;
  const settings::McpDecisions baseline = workspace->mcp_decisions;
  // The job captures copies, so it holds no reference to this function's locals while it runs on
  // another thread.
  VORMA_ASSIGN_OR_RETURN(auto review, run_blocking<Review>(call.app(), [=]() -> Result<Review> {
                           return review_workspace(*tools, *store, workspace_id, dir, baseline);
                         }));

  // After a refused pass `after` is the unchanged document: the windows stay in step.
  if (review.stored) (void)settings::emit_settings_changed(call.app(), *review.stored->after);
  return listing_json(review.listing);
}

} // namespace vorma::app::agent_window
