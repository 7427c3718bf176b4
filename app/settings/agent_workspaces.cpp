#include "app/settings/agent_workspaces.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

namespace vorma::app::settings {

namespace {

enum class Verdict { NotRun, NoWorkspace, Unchanged, Changed };

// The stored decisions with every approval switched off that was enabled with
// the same definition when the listing began and that the listing withdrew.
McpDecisions reconciled_decisions(const McpDecisions& stored, const McpDecisions& baseline,
                                  const McpDecisions& listed) {
  McpDecisions out = stored;
  for (auto& [name, decision] : out) {
    if (!decision.enabled) continue;
    const auto before = baseline.find(name);
    const bool untouched_since_listing = before != baseline.end() && before->second.enabled &&
                                         before->second.definition == decision.definition;
    if (!untouched_since_listing) continue;
    const auto verdict = listed.find(name);
    decision.enabled = verdict == listed.end() || verdict->second.enabled;
  }
  return out;
}

} // namespace

const AgentWorkspace* find_workspace(const std::vector<AgentWorkspace>& workspaces,
                                     std::string_view id) {
  if (id.empty()) return nullptr;
  const auto found =
      std::ranges::find_if(workspaces, [id](const AgentWorkspace& w) { return w.id == id; });
  return found == workspaces.end() ? nullptr : &*found;
}

AgentWorkspace with_mcp_decisions(AgentWorkspace workspace, McpDecisions decisions) {
  std::erase_if(workspace.always_allow_tools, [&decisions](const auto& entry) {
    const auto decision = decisions.find(entry.first);
    return decision == decisions.end() || !decision->second.enabled ||
           decision->second.definition != entry.second.definition;
  });
  workspace.mcp_decisions = std::move(decisions);
  return workspace;
}

Result<McpDecisionsOutcome> update_workspace_mcp_decisions(SettingsStore& store,
                                                           std::string_view id,
                                                           const McpDecisions& baseline,
                                                           const McpDecisions& listed) {
  Verdict verdict = Verdict::NotRun;
  // Like every collection update, a pass that finds nothing to change still
  // runs (unchanged), so the check and the change see one document.
  auto pass = store.update_with([&](const Settings& current) -> Result<Settings> {
    const AgentWorkspace* workspace = find_workspace(current.agents.workspaces, id);
    if (workspace == nullptr) {
      verdict = Verdict::NoWorkspace;
      return current;
    }
    McpDecisions decisions = reconciled_decisions(workspace->mcp_decisions, baseline, listed);
    if (decisions == workspace->mcp_decisions) {
      verdict = Verdict::Unchanged;
      return current;
    }
    verdict = Verdict::Changed;
    Settings next = current;
    for (AgentWorkspace& w : next.agents.workspaces)
      if (w.id == id) w = with_mcp_decisions(std::move(w), decisions);
    return next;
  });
  switch (verdict) {
  case Verdict::NoWorkspace: return fail("no workspace with id {}", id);
  case Verdict::Unchanged: return McpDecisionsOutcome{};
  case Verdict::NotRun:
  case Verdict::Changed: break;
  }
  if (!pass) return McpDecisionsOutcome{.changed = true, .change = std::nullopt};
  return McpDecisionsOutcome{.changed = true, .change = std::move(*pass)};
}

} // namespace vorma::app::settings
