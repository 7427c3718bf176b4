/*
 * Works out which assistant profile applies and tells the bubble. For the live session,
 * resolve_agent_profile goes through current_agent_profile and current_agent, which combine the
 * meeting's pin with the settings; for a stored meeting, read_meeting_assistant takes the
 * workspace id from the database. Both ways end in resolve_agent_workspace, so the same order of
 * preference holds. An empty result means that no assistant answers, and it reaches the bubble as
 * a JSON null.
 */
#include "app/agent_window/resolve.h"

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/events.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/session/session.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kResolveTarget = "vorma_app::agent_window::resolve";

// The workspace id a meeting pins to switch the assistant off for it.
constexpr std::string_view kNoWorkspace = "none";

// The shared pointer keeps the snapshot alive while a caller reads from it. It is null when the
// state has no settings store, so callers check it first.
std::shared_ptr<const settings::Settings> settings_now(AppState& state) {
  return state.settings ? state.settings->snapshot() : nullptr;
}

} // namespace

std::optional<settings::AgentProfile>
resolve_agent_workspace(const settings::AgentSettings& agents,
                        const std::optional<std::string>& workspace_id) {
  // A workspace id given here settles the matter, and the active workspace isn't consulted: with
  // "b" given and "a" active, "b" is looked up. "none" gives no assistant even while a workspace
  // is active. Only a missing id falls through to the active one.
  if (workspace_id) {
    if (*workspace_id == kNoWorkspace) return std::nullopt;
    return settings::resolve_active_agent(agents, *workspace_id);
  }
  if (!agents.active_id) return std::nullopt;
  return settings::resolve_active_agent(agents, *agents.active_id);
}

std::optional<settings::AgentProfile> resolve_agent_for(const settings::AgentSettings& agents,
                                                        const std::optional<MeetingPin>& pin) {
  // A pin without a workspace leaves the choice to the active workspace.
  return resolve_agent_workspace(agents, pin ? pin->workspace_id : std::nullopt);
}

std::optional<MeetingPin> live_meeting_pin(AppState& state) {
  if (!state.session) return std::nullopt;
  auto session = state.session->lock_session();
  if (!session->last_meeting_id) return std::nullopt;
  // The pin is built while the session is still locked, so the meeting id and the workspace choice
  // belong together.
  return MeetingPin{*session->last_meeting_id, session->agent_workspace_choice};
}

std::optional<settings::AgentProfile> current_agent(AppState& state) {
  // The session lock is released when this call returns, so it isn't held while the settings are
  // read.
  std::optional<MeetingPin> pin = live_meeting_pin(state);
  const auto now = settings_now(state);
  if (!now) return std::nullopt;
  return resolve_agent_for(now->agents, pin);
}

std::optional<NamedProfile> current_agent_profile(AppState& state) {
  std::optional<settings::AgentProfile> profile = current_agent(state);
  if (!profile) return std::nullopt;
  // The settings may have changed since: a workspace gone by now gives none.
  const auto now = settings_now(state);
  if (!now) return std::nullopt;
  const settings::AgentWorkspace* workspace =
      settings::find_workspace(now->agents.workspaces, profile->workspace_id);
  if (!workspace) return std::nullopt;
  // The workspace pointer leads into the snapshot held by now, which therefore has to live until
  // the display name has been taken.
  return NamedProfile{std::move(*profile), settings::workspace_display_name(*workspace)};
}

OrderedJson agent_profile_json(const std::optional<NamedProfile>& named) {
  if (!named) return nullptr;
  const settings::AgentProfile& profile = named->profile;
  OrderedJson out = OrderedJson::object();
  out["id"] = profile.workspace_id;
  out["name"] = profile.name;
  out["aliases"] = profile.aliases;
  out["dir"] = profile.dir;
  out["backend"] = settings::to_string(profile.backend);
  out["mode"] = settings::to_string(profile.mode);
  out["speaks"] = profile.speaks;
  // Starts as an array so that a profile without tools is sent as an empty list and not as null;
  // the decisions below start as an object for the same reason.
  OrderedJson tools = OrderedJson::array();
  for (settings::WorkspaceTool tool : profile.tools)
    tools.push_back(settings::to_string(tool));
  out["tools"] = std::move(tools);
  // Without a tool there is nothing to run, so nothing is let through unasked.
  const bool confirm = profile.tools.empty() || profile.commands_need_confirmation;
  out["spokenCommands"] = confirm ? "confirm" : "justRun";
  out["heardFrom"] = settings::to_string(profile.heard_from);
  out["readsLibrary"] = profile.reads_library;
  OrderedJson decisions = OrderedJson::object();
  for (const auto& [server, decision] : profile.mcp_decisions)
    decisions[server] =
        OrderedJson{{"enabled", decision.enabled}, {"definition", decision.definition}};
  out["mcpDecisions"] = std::move(decisions);
  out["workspaceName"] = named->workspace_name;
  return out;
}

void resolve_agent_profile(AppHandle& app) {
  const std::shared_ptr<AppState> state = app.state();
  if (!state) return;
  const OrderedJson profile = agent_profile_json(current_agent_profile(*state));
  // A failed send is logged and nothing more. The assistant below is still notified, so it follows
  // the new profile without a bubble.
  if (auto sent = try_emit_to_bubble(app, "agent:profile", profile); !sent)
    log::debug(kResolveTarget, "agent: no bubble to tell which assistant runs: {}",
               sent.error().message);
  if (state->assistant) {
    state->assistant->host_tick_signal().notify();
    state->assistant->refresh_ear_look(app);
  }
}

std::optional<settings::AgentProfile>
read_meeting_assistant(database::DbPool& pool, std::string_view meeting_id,
                       const settings::AgentSettings& agents) {
  auto meeting = meetings::fetch_meeting(pool, meeting_id);
  // The outer result fails when the read itself failed, which is logged; the inner one is empty
  // when there is no such meeting, which isn't. Neither falls back to the active workspace. That
  // happens only for a meeting that was found and has no workspace id of its own.
  if (!meeting) {
    log::warn(kResolveTarget, "agent: could not read meeting {}'s assistant: {}", meeting_id,
              meeting.error().message);
    return std::nullopt;
  }
  if (!*meeting) return std::nullopt;
  return resolve_agent_workspace(agents, (*meeting)->agent_workspace_id);
}

} // namespace vorma::app::agent_window
