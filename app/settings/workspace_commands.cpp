/*
 * Carries out the front end's changes to the list of agent workspaces. A command reads its
 * arguments, fetches the settings store, makes one update and passes the outcome to a shared last
 * step, which either fails with the command's own verdict or emits the settings. Renaming and
 * deleting reach their verdict inside the update callback, against the document being changed, and
 * keep it in a local that is read once the update has returned.
 */
#include "app/settings/workspace_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/settings_commands.h"
#include "app/text/unicode.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"

namespace vorma::app::settings {

namespace {

std::uint64_t now_ms() { return static_cast<std::uint64_t>(now_epoch_ms()); }

// Whether another workspace than `id` already shows a name of these words.
bool name_taken(const AgentSettings& agents, std::string_view id,
                const std::vector<std::string>& words) {
  // Skips the workspace being renamed, so it may take the name it already shows. The others are
  // compared by the name they display, so one without a name of its own still blocks its folder's
  // name: /clients/Acme blocks "ACME".
  for (const AgentWorkspace& w : agents.workspaces)
    if (w.id != id && name_words(workspace_display_name(w)) == words) return true;
  return false;
}

} // namespace

CommandResult finish_workspace_command(AppHandle& app, const SettingsUpdateOutcome& outcome,
                                       const std::optional<std::string>& verdict) {
  // Must come before the emit, so that a command's own refusal sends no settings:changed.
  if (verdict) return fail(*verdict);
  return emit_settings_after(app, outcome);
}

CommandResult settings_add_agent_workspace_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto dir, call.arg<std::string>("dir"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // The id and time are made up front and go unused when a workspace already has the folder. A
  // refused folder returns here with its error, which is why no verdict is passed on below.
  VORMA_ASSIGN_OR_RETURN(auto added,
                         add_agent_workspace(*store, dir, new_uuid_v4(), now_ms(), false));
  return finish_workspace_command(call.app(), added.outcome, std::nullopt);
}

CommandResult settings_select_agent_workspace_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.optional_arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // An unknown id returns from here as an error, so this command needs no verdict either.
  VORMA_ASSIGN_OR_RETURN(auto outcome, select_agent_workspace(*store, id, now_ms()));
  return finish_workspace_command(call.app(), outcome, std::nullopt);
}

CommandResult settings_set_workspace_name_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // Trimmed once, ahead of the blank test, the comparison and the storing, so all three see the
  // same text.
  const std::string trimmed(text::unicode_trim(name));

  std::optional<std::string> verdict;
  auto update =
      update_workspace(*store, id,
                       [&](const AgentSettings& current,
                           const AgentWorkspace& workspace) -> std::optional<AgentWorkspace> {
                         AgentWorkspace renamed = workspace;
                         // Tested before the name check, so going back to the folder's name is not
                         // refused even if another workspace shows the same one.
                         if (trimmed.empty()) {
                           renamed.name.reset(); // the folder's own name shows again
                           return renamed;
                         }
                         // Looks at the document passed to the callback, not at an earlier read,
                         // so the answer fits the list being written.
                         if (name_taken(current, id, name_words(trimmed))) {
                           verdict = "Another folder is already called that.";
                           return std::nullopt;
                         }
                         renamed.name = trimmed;
                         return renamed;
                       });
  // A missing workspace is reported ahead of the name verdict.
  return finish_workspace_command(call.app(), update.outcome,
                                  update.not_found ? update.not_found : verdict);
}

CommandResult settings_delete_agent_workspace_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  std::optional<std::string> verdict;
  auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    if (find_workspace(current.agents.workspaces, id) == nullptr) {
      verdict = no_workspace_with_id(id);
      // The callback has to return a partial document. An empty one asks for no change, and the
      // verdict set above fails the command afterwards.
      return Json::object();
    }
    AgentSettings agents = current.agents;
    std::erase_if(agents.workspaces, [&](const AgentWorkspace& w) { return w.id == id; });
    // No other workspace takes over: the user chooses the next one.
    if (agents.active_id == id) agents.active_id.reset();
    return agents_partial_json(agents);
  });
  return finish_workspace_command(call.app(), outcome, verdict);
}

} // namespace vorma::app::settings
