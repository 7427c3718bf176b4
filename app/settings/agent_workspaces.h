// The assistant's workspaces as settings: finding one by its id, and the
// reconciliation that withdraws MCP server approvals a listing showed to be
// stale, without overriding a decision the user took while the listing ran.
//
//   const AgentWorkspace* w = find_workspace(settings->agents.workspaces, id);
//   auto outcome = update_workspace_mcp_decisions(store, id, w->mcp_decisions, listed);
//   if (outcome && outcome->change) commit_settings_change(app, *outcome->change);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"
#include "app/settings/store.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

using McpDecisions = std::map<std::string, McpDecision>; // by MCP server name

// The first workspace whose id equals `id` byte for byte; none for an empty id.
const AgentWorkspace* find_workspace(const std::vector<AgentWorkspace>& workspaces,
                                     std::string_view id);

// `workspace` with `decisions` as its MCP decisions; its always-allowed MCP
// tools keep only the servers whose decision is enabled for the very
// definition the tools were allowed under.
AgentWorkspace with_mcp_decisions(AgentWorkspace workspace, McpDecisions decisions);

struct McpDecisionsOutcome {
  bool changed = false;
  // The installed change; absent when unchanged, or when the store refused the
  // change (the refusal is already logged and told to the problem listeners).
  std::optional<SettingsChange> change;
};

// Switches off, in the stored decisions of workspace `id`, every approval that
// was enabled with the same definition in `baseline` (the decisions when the
// caller's listing began) and that `listed` holds as disabled. Adds, removes
// and re-fingerprints nothing; a decision changed since `baseline` wins.
// Fails with "no workspace with id {id}" when the workspace is gone.
Result<McpDecisionsOutcome> update_workspace_mcp_decisions(SettingsStore& store,
                                                           std::string_view id,
                                                           const McpDecisions& baseline,
                                                           const McpDecisions& listed);

} // namespace vorma::app::settings
