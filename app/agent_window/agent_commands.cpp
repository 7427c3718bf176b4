/*
 * Builds the workspace menu as JSON: the workspace that applies now and the list to choose from. A
 * latest meeting's own choice in the session goes before the active workspace from the settings.
 * The chosen id is then checked against the existing workspaces, and the list is sorted by last
 * use.
 */
#include "app/agent_window/agent_commands.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {

namespace {

// The workspace id that applies now, before checking that it names a workspace.
std::optional<std::string> chosen_workspace(session::SessionRegistry& registry,
                                            const settings::AgentSettings& agents) {
  std::optional<std::string> choice;
  bool has_latest_meeting = false;
  {
    auto session = registry.lock_session();
    has_latest_meeting = session->last_meeting_id.has_value();
    // Copied under the lock, so the decision below needs no lock. A choice without a latest
    // meeting is ignored.
    if (has_latest_meeting) choice = session->agent_workspace_choice;
  }
  if (has_latest_meeting && choice) {
    // The choice "none" means no workspace at all, so it must not fall through to the active one.
    if (*choice == "none") return std::nullopt;
    return choice;
  }
  return agents.active_id;
}

} // namespace

CommandResult agent_workspace_menu_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto store, settings::settings_store(call));
  // Holding the snapshot keeps the agents reference and the workspace pointers collected below
  // valid.
  const std::shared_ptr<const settings::Settings> now = store->snapshot();
  const settings::AgentSettings& agents = now->agents;

  std::optional<std::string> id;
  if (state->session)
    id = chosen_workspace(*state->session, agents);
  else
    id = agents.active_id;

  // Stays null without an identity, without an id, or when the id names a workspace that no longer
  // exists.
  OrderedJson current(nullptr);
  if (id && agents.identity) {
    const bool exists = std::ranges::any_of(
        agents.workspaces, [&](const settings::AgentWorkspace& w) { return w.id == *id; });
    if (exists) current = *id;
  }

  std::vector<const settings::AgentWorkspace*> order;
  order.reserve(agents.workspaces.size());
  for (const auto& workspace : agents.workspaces)
    order.push_back(&workspace);
  // Later use comes first and unused workspaces come last: used_at values of 5, none and 9 give 9,
  // 5, none. The stable sort keeps the settings order among equals.
  std::ranges::stable_sort(
      order, [](const settings::AgentWorkspace* a, const settings::AgentWorkspace* b) {
        if (!a->used_at) return false;
        return !b->used_at || *a->used_at > *b->used_at;
      });

  OrderedJson workspaces = OrderedJson::array();
  for (const settings::AgentWorkspace* workspace : order) {
    OrderedJson entry = OrderedJson::object();
    entry["id"] = workspace->id;
    // Names and folders may hold bytes that are not valid UTF-8, which JSON text cannot carry.
    entry["name"] = to_valid_utf8(settings::workspace_display_name(*workspace));
    entry["dir"] = to_valid_utf8(workspace->dir);
    workspaces.push_back(std::move(entry));
  }

  OrderedJson menu = OrderedJson::object();
  menu["current"] = std::move(current);
  menu["workspaces"] = std::move(workspaces);
  return menu;
}

} // namespace vorma::app::agent_window
