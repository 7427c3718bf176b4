#include "app/agent_window/commands_workspaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/internal/command_host.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/selection.h"
#include "app/export/file_commands.h"
#include "app/frame/state.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::workspaces";

std::uint64_t now_ms() { return static_cast<std::uint64_t>(now_epoch_ms()); }

Result<std::shared_ptr<AppState>> app_state(AppHandle& app) {
  std::shared_ptr<AppState> state = app.state();
  if (!state || !state->settings) return fail(std::string(kAssistantNotAvailable));
  return state;
}

// The settings pass as a change of the settings: a refused pass fails, an
// accepted one goes out as settings:changed.
Status broadcast(AppHandle& app, const settings::SettingsUpdateOutcome& outcome) {
  VORMA_TRY(settings::finish_collection_update(app, outcome));
  return {};
}

// The offer's grants as the host compares them: the offer's sentence as it
// was sent, or the text of whatever list came back instead.
std::string grants_text(const Json& grants) {
  if (grants.is_string()) return grants.get<std::string>();
  if (grants.is_null()) return {};
  return grants.dump();
}

} // namespace

Status pin_held_meeting(AppHandle& app, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto state, app_state(app));
  const std::optional<MeetingPin> held = live_meeting_pin(*state);
  if (!held) return {};
  return reselect_assistant(app, state, held->meeting_id, std::string(id));
}

Status use_workspace(AppHandle& app, std::string_view id) {
  VORMA_ASSIGN_OR_RETURN(auto state, app_state(app));
  if (!settings::find_workspace(state->settings->snapshot()->agents.workspaces, id))
    return fail(settings::no_workspace_with_id(id));
  VORMA_TRY(pin_held_meeting(app, id));
  VORMA_ASSIGN_OR_RETURN(
      auto outcome, settings::select_agent_workspace(*state->settings, std::string(id), now_ms()));
  return broadcast(app, outcome);
}

CommandResult agent_use_workspace_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("id"));
  VORMA_TRY(use_workspace(call.app(), id));
  return OrderedJson(nullptr);
}

CommandResult agent_add_workspace_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string dir, call.arg<std::string>("dir"));
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(auto state, app_state(app));
  VORMA_ASSIGN_OR_RETURN(
      settings::AddedWorkspace added,
      settings::add_agent_workspace(*state->settings, dir, new_uuid_v4(), now_ms(), true));
  VORMA_TRY(broadcast(app, added.outcome));
  if (added.existing) log::info(kTarget, "[agent] footer switched to known workspace {}", added.id);
  if (Status pinned = pin_held_meeting(app, added.id); !pinned)
    log::warn(kTarget, "[agent] couldn't pin the held meeting to {}: {}", added.id,
              pinned.error().message);
  return OrderedJson(added.id);
}

void agent_pick_folder_command(CommandContext& call, CommandReply reply) {
  exports::pick_directory(call.app(), std::move(reply));
}

CommandResult agent_confirm_switch_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::string id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(Json grants, call.arg<Json>("grants"));
  VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
  VORMA_ASSIGN_OR_RETURN(bool go, host->switch_target_check(call.app(), id, grants_text(grants)));
  if (!go) return OrderedJson(false);
  VORMA_TRY(use_workspace(call.app(), id));
  return OrderedJson(true);
}

} // namespace vorma::app::agent_window
