/*
 * Adds an always-allow grant to a workspace's stored settings. `with_always_allow` works out the
 * new workspace on a copy and touches no store. `record_always_allow` runs it inside the update
 * callback, so the server check is made against the workspace the update hands over. The callback
 * can only return a workspace or nothing, so the reason for returning nothing travels out through
 * captured locals.
 */
#include "app/agent_window/consent/always_allow_record.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/store.h"

namespace vorma::app::agent_window {

namespace {

void add_missing(std::vector<std::string>& list, const std::string& item) {
  if (std::ranges::find(list, item) == list.end()) list.push_back(item);
}

} // namespace

Result<settings::AgentWorkspace> with_always_allow(settings::AgentWorkspace workspace,
                                                   const AlwaysAllowGrant& grant) {
  for (const std::string& program : grant.programs)
    add_missing(workspace.always_allow, program);
  if (!grant.tool) return workspace;
  const ConsentTool& tool = *grant.tool;
  // Allowed for a server the user has since switched off or redefined, the
  // tool would be allowed for something the user never saw.
  const auto decision = workspace.mcp_decisions.find(tool.server);
  if (decision == workspace.mcp_decisions.end() || !decision->second.enabled ||
      decision->second.definition != tool.fingerprint)
    return fail(std::string(kServerNoLongerAsAllowed));
  settings::AllowedToolSet& allowed = workspace.always_allow_tools[tool.server];
  // Tools allowed under another definition are dropped, not merged: with "def-0" {search} stored,
  // granting "read" for "def-1" leaves "def-1" {read}.
  if (allowed.definition != tool.fingerprint) allowed = {tool.fingerprint, {}};
  add_missing(allowed.tools, tool.tool);
  return workspace;
}

Status record_always_allow(AppHandle& app, settings::SettingsStore& store,
                           const AlwaysAllowGrant& grant) {
  std::optional<std::string> refused;
  bool changed = false;
  auto update = settings::update_workspace(
      store, grant.workspace_id,
      [&](const settings::AgentSettings&,
          const settings::AgentWorkspace& workspace) -> std::optional<settings::AgentWorkspace> {
        auto granted = with_always_allow(workspace, grant);
        if (!granted) {
          refused = granted.error().message;
          return std::nullopt;
        }
        // Nothing new to store: `changed` stays false, so no event goes out, and the call still
        // succeeds.
        if (*granted == workspace) return std::nullopt;
        changed = true;
        return std::move(*granted);
      });
  if (update.not_found) return fail(*update.not_found);
  if (refused) return fail(*refused);
  if (update.outcome.rejected)
    return fail(update.outcome.error.value_or(std::string(settings::kSettingsUpdateRejected)));
  // The result is ignored on purpose: the update was accepted by now, so a failed event must not
  // be reported as a failed record.
  if (changed) (void)settings::emit_settings_after(app, update.outcome);
  return {};
}

} // namespace vorma::app::agent_window
