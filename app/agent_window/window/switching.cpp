/*
 * Compares two workspaces' permissions, words the difference for the user, and carries out a
 * switch. Everything a switch could add is worked out from the settings alone, by switch_grants
 * and its helpers, without touching the app. The switch itself runs in a fixed order: change the
 * workspace, ask whether the assistant now working speaks, then say the sentence on the blocking
 * pool. A failed change ends the flow with an error on the bubble, while a failed sentence is only
 * logged, because the switch has already been made.
 */
#include "app/agent_window/window/switching.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/commands_window.h"
#include "app/agent_window/commands_workspaces.h"
#include "app/agent_window/consent/server_entries.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/latch/events.h"
#include "app/agent_window/voice/utterance.h"
#include "app/agent_window/voice/voices.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/agent_workspaces.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::window::switching";
constexpr std::string_view kSwitchFailed = "Couldn't switch to that folder.";

// 0: no commands; 1: commands, asking first; 2: commands without asking.
int command_level(const settings::AgentWorkspace& workspace) {
  // The empty tool list is tested first, so a workspace set to JustRun but without tools is level
  // 0, not 2. The levels rise with what is allowed, which lets switch_grants compare them with a
  // plain greater-than.
  if (workspace.tools.empty()) return 0;
  return workspace.commands == settings::WorkspaceCommands::JustRun ? 2 : 1;
}

// Each phrase has to read on from "It would ". There is no default label, so a compiler can warn
// when a new grant has no phrase; the empty text is for values outside the enum.
std::string_view phrase(SwitchGrant grant) {
  switch (grant) {
  case SwitchGrant::WebSearch: return "search the web";
  case SwitchGrant::CommandsAskingFirst: return "be able to run commands, asking first";
  case SwitchGrant::CommandsWithoutAsking: return "run commands without asking";
  case SwitchGrant::SomePrograms: return "run some programs without asking";
  case SwitchGrant::FolderMcpServers: return "use this folder's MCP servers";
  case SwitchGrant::SomeMcpTools: return "use some MCP server tools without asking";
  }
  return "";
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::ranges::find(list, text) != list.end();
}

// A server the target switches on that the current workspace has not
// switched on for the same definition.
bool adds_folder_servers(const settings::AgentWorkspace& current,
                         const settings::AgentWorkspace& target) {
  return std::ranges::any_of(target.mcp_decisions, [&](const auto& entry) {
    const auto& [server, decision] = entry;
    if (!decision.enabled) return false;
    const auto now = current.mcp_decisions.find(server);
    return now == current.mcp_decisions.end() || !now->second.enabled ||
           now->second.definition != decision.definition;
  });
}

bool adds_allowed_tools(const settings::AgentWorkspace& current,
                        const settings::AgentWorkspace& target) {
  // Whole records are compared, so a tool held under an older definition of its server counts as
  // new. A current workspace at level 2 has an empty list here and would make every wanted tool
  // look new, so the caller must rule that level out first.
  const auto wanted = workspace_allowed_tools(target);
  const auto held = workspace_allowed_tools(current);
  return std::ranges::any_of(wanted, [&](const AllowedToolRecord& record) {
    return std::ranges::find(held, record) == held.end();
  });
}

// The program's way of saying the confirmation: the assistant's voice
// runtime, refused while an answer is under way.
Status say_with_runtime(AppHandle& app, std::string_view text, std::string_view voice) {
  const auto parts = window_parts(app);
  const auto state = app.state();
  // A callback and not a value, so the turn is read when say_once asks. Without a state or an
  // assistant, nothing is under way.
  const auto under_way = [state] {
    if (!state || !state->assistant) return false;
    return state->assistant->turn_state().busy() || state->assistant->speaking_turn().has_value();
  };
  return say_once(parts ? parts->voice.get() : nullptr, under_way, text, voice, [] {});
}

std::string assistant_voice(AppState& state) {
  // One snapshot serves both the test and the read, so a settings change in between cannot leave
  // the voice unset.
  const auto now = state.settings->snapshot();
  if (now->agents.identity && now->agents.identity->voice) return *now->agents.identity->voice;
  return std::string(kDefaultVoice);
}

} // namespace

std::vector<AllowedToolRecord> workspace_allowed_tools(const settings::AgentWorkspace& workspace) {
  if (command_level(workspace) != 1) return {};
  // The servers a run would switch on, each as defined when the user decided.
  std::map<std::string, WorkspaceServer> servers;
  for (const auto& [name, decision] : workspace.mcp_decisions)
    servers[name] = WorkspaceServer{decision.definition, decision.enabled};
  const std::vector<ServerEntry> entries =
      library_server_tools(true, servers, workspace.mcp_decisions, workspace.always_allow_tools);
  std::vector<AllowedToolRecord> records;
  for (const ServerEntry& entry : entries)
    for (const std::string& tool : entry.allowed_tools) {
      // Kept only when the agent's name for the tool leads back to this very
      // server: a name another server's prefix also claims is never allowed.
      const auto found = find_server_entry(entries, entry.prefix + tool);
      // Both the entry and the tool must match. Server a with tool b__c and server a__b with tool
      // c give the same full name, so neither gets a record, while a tool x of server a is kept.
      if (found && *found->entry == entry && found->tool == tool)
        records.push_back({entry.name, entry.fingerprint, tool});
    }
  return records;
}

std::vector<SwitchGrant> switch_grants(std::span<const settings::AgentWorkspace> workspaces,
                                       std::string_view current_id,
                                       const settings::AgentWorkspace& target) {
  const auto current_it = std::ranges::find_if(
      workspaces, [&](const settings::AgentWorkspace& w) { return w.id == current_id; });
  // Nothing to compare with: the switch is never taken as adding nothing.
  if (current_it == workspaces.end()) return {SwitchGrant::SomePrograms};
  const settings::AgentWorkspace& current = *current_it;

  // The order of the pushes is the order in which the offer names the grants, and it follows the
  // enum.
  std::vector<SwitchGrant> grants;
  if (target.web_search && !current.web_search) grants.push_back(SwitchGrant::WebSearch);
  const int to = command_level(target);
  const int from = command_level(current);
  if (to > from)
    grants.push_back(to == 1 ? SwitchGrant::CommandsAskingFirst
                             : SwitchGrant::CommandsWithoutAsking);
  // Listed programs matter only when the target asks first. A current workspace at level 2 already
  // runs programs without asking, and a target at level 2 is covered by CommandsWithoutAsking.
  // Going from level 0 to level 1 with "make" listed only in the target gives CommandsAskingFirst
  // and then SomePrograms.
  if (to == 1 && from != 2 && std::ranges::any_of(target.always_allow, [&](const std::string& p) {
        return !contains(current.always_allow, p);
      }))
    grants.push_back(SwitchGrant::SomePrograms);
  if (adds_folder_servers(current, target)) grants.push_back(SwitchGrant::FolderMcpServers);
  // The target's level needs no test here, since workspace_allowed_tools gives nothing for it
  // unless it is 1.
  if (from != 2 && adds_allowed_tools(current, target)) grants.push_back(SwitchGrant::SomeMcpTools);
  return grants;
}

std::string switch_grants_sentence(std::span<const SwitchGrant> grants) {
  std::string list;
  for (std::size_t i = 0; i < grants.size(); ++i) {
    // With three grants, the second is preceded by a comma and the third by " and "; with two, the
    // second gets " and " straight away.
    if (i > 0) list += i + 1 == grants.size() ? " and " : ", ";
    list += phrase(grants[i]);
  }
  return "It would " + list + ".";
}

void emit_switch_offer(AppHandle& app, std::string_view workspace_id, std::string_view name,
                       std::string_view grants) {
  // The keys keep the order in which they are set here, and that is the order they are sent in.
  OrderedJson offer = OrderedJson::object();
  offer["workspaceId"] = workspace_id;
  offer["name"] = name;
  offer["grants"] = grants;
  emit_to_bubble(app, "agent:switch-offer", offer);
}

void switch_workspace_flow(AppHandle& app, std::string_view workspace_id,
                           std::string_view display_name, const SaySentence& say) {
  const auto state = app.state();
  if (!state || !state->settings) return;
  if (Status switched = use_workspace(app, workspace_id); !switched) {
    log::warn(kTarget, "[agent] spoken switch to {} failed: {}", workspace_id,
              switched.error().message);
    // Nothing else to tell when the bubble cannot hear it.
    (void)emit_agent_error(app, std::string(kSwitchFailed));
    return;
  }
  // Asked after the switch, so the answer is for the assistant now working, not the one left
  // behind.
  if (!current_agent_speaks(app)) return;
  const std::string sentence = "Working in " + std::string(display_name) + ".";
  // The voice and the sentence are made up before the job starts and are copied into it, so the
  // blocking pool does not read the settings.
  const std::string voice = assistant_voice(*state);
  // The outer failure is the blocking task's own, which is dropped unlogged.
  auto said = run_blocking_job<Result<Status>>(
      app, [&say, sentence, voice] { return Result<Status>(std::in_place, say(sentence, voice)); });
  if (said && !*said)
    log::debug(kTarget, "[agent] the switch was not confirmed aloud: {}", said->error().message);
}

void start_switch_workspace_flow(AppHandle& app, std::string workspace_id,
                                 std::string display_name) {
  // The task owns both strings, so the views passed to the flow stay valid while it runs. The app
  // is held by reference and must outlive the task.
  app.runtime().spawn([&app, id = std::move(workspace_id), name = std::move(display_name)] {
    switch_workspace_flow(app, id, name, [&app](std::string_view text, std::string_view voice) {
      return say_with_runtime(app, text, voice);
    });
  });
}

} // namespace vorma::app::agent_window
