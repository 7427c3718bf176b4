/*
 * Changes what the agent may do in one workspace: run commands, search the web, use remembered
 * programs and tools, and use MCP servers. Arguments with a shape of their own are read through
 * from_json overloads that throw on a bad value. The simpler commands go through edit_workspace,
 * which applies a small edit inside the store's update and then sends the settings. Setting the
 * commands choice is longer because it may answer with a request for confirmation and write
 * nothing.
 */
#include "app/settings/workspace_permissions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/core.h>

#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/settings_commands.h"
#include "app/settings/workspace_commands.h"

namespace vorma::app::settings {

namespace {

// The three choices offered to the user. A workspace stores them as two fields, its tools and its
// commands mode, and with_commands translates.
enum class CommandsChoice { Off, Ask, JustRun };

// The JSON library's from_json returns nothing, so throwing the library's own type error is how a
// reader rejects a value.
[[noreturn]] void refuse(const std::string& detail) {
  throw Json::type_error::create(302, detail, nullptr);
}

// The `choice` argument: "off", "ask" or "justRun", as a text or as an
// object whose one member names it and holds null.
struct ChoiceArgument {
  CommandsChoice choice = CommandsChoice::Off;
};

// Names must match exactly, capitals included. No return follows the last line because refuse does
// not return.
CommandsChoice choice_from_name(const std::string& name) {
  if (name == "off") return CommandsChoice::Off;
  if (name == "ask") return CommandsChoice::Ask;
  if (name == "justRun") return CommandsChoice::JustRun;
  refuse(fmt::format("unknown variant `{}`, expected one of `off`, `ask`, `justRun`", name));
}

// The JSON library finds this overload through the argument's type, so it has to stay in the same
// namespace as ChoiceArgument.
void from_json(const Json& value, ChoiceArgument& out) {
  if (value.is_string()) {
    out.choice = choice_from_name(value.get_ref<const std::string&>());
    return;
  }
  // The size is tested first, so begin() is only read when there is a member. {"ask": null} reads
  // as Ask, while {"ask": true} is refused.
  if (value.is_object() && value.size() == 1 && value.begin()->is_null()) {
    out.choice = choice_from_name(value.begin().key());
    return;
  }
  refuse(fmt::format("expected a commands choice, got {}", value.type_name()));
}

// The `decision` argument: {"enabled", "definition"} (both required, other
// keys skipped) or the array [enabled, definition].
struct DecisionArgument {
  McpDecision decision;
};

void from_json(const Json& value, DecisionArgument& out) {
  auto read = parse_mcp_decision(value);
  // Turns the parser's returned error into the exception, with its message kept.
  if (!read) refuse(read.error().message);
  out.decision = std::move(*read);
}

// Off gives no tools and Confirm, Ask gives Bash and Confirm, JustRun gives Bash and JustRun. Off
// thus also resets the mode, so JustRun does not linger behind an empty tool list.
AgentWorkspace with_commands(AgentWorkspace workspace, CommandsChoice choice) {
  workspace.tools.clear();
  if (choice != CommandsChoice::Off) workspace.tools.push_back(WorkspaceTool::Bash);
  workspace.commands =
      choice == CommandsChoice::JustRun ? WorkspaceCommands::JustRun : WorkspaceCommands::Confirm;
  return workspace;
}

// Runs `edit` on a copy of every workspace with the id.
template <class Edit>
CommandResult edit_workspace(CommandContext& call, const std::string& id, Edit edit) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // This callback does not refuse, so a missing workspace is the only verdict left to pass on.
  const WorkspaceUpdate update =
      update_workspace(*store, id, [&](const AgentSettings&, const AgentWorkspace& workspace) {
        AgentWorkspace changed = workspace;
        edit(changed);
        return std::optional<AgentWorkspace>(std::move(changed));
      });
  return finish_workspace_command(call.app(), update.outcome, update.not_found);
}

} // namespace

// True when commands run without being confirmed on the Claude Code backend. An absent identity
// counts as that backend. JustRun with an empty tool list is not unconfined, as there is nothing
// to run.
bool is_unconfined(const std::optional<AgentIdentity>& identity, const AgentWorkspace& workspace) {
  const bool claude_code = !identity || identity->backend == AgentBackend::ClaudeCode;
  return claude_code && !workspace.tools.empty() &&
         workspace.commands == WorkspaceCommands::JustRun;
}

// Can take two calls. With confirmed false, a change into the unconfined state answers
// "needsConfirmation" with the folder and writes nothing; the same call with confirmed true then
// writes it.
CommandResult settings_set_workspace_commands_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto choice, call.arg<ChoiceArgument>("choice"));
  VORMA_ASSIGN_OR_RETURN(auto confirmed, call.arg<bool>("confirmed"));
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));

  // Decided under the writer lock against the identity of the same document.
  std::optional<std::string> unconfirmed_dir;
  const auto update = update_workspace(
      *store, id,
      [&](const AgentSettings& current,
          const AgentWorkspace& workspace) -> std::optional<AgentWorkspace> {
        AgentWorkspace changed = with_commands(workspace, choice.choice);
        // Only the step into that state asks. Sending justRun again to a workspace that is already
        // unconfined goes through without confirmation.
        const bool moves_into_unconfined =
            is_unconfined(current.identity, changed) && !is_unconfined(current.identity, workspace);
        if (moves_into_unconfined && !confirmed) {
          unconfirmed_dir = workspace.dir;
          return std::nullopt;
        }
        return changed;
      });
  if (update.not_found) return fail(*update.not_found);
  // Answered as a success, since the front end has to act on it, and returned before the step that
  // sends settings:changed.
  if (unconfirmed_dir) {
    OrderedJson answer;
    answer["kind"] = "needsConfirmation";
    answer["dir"] = *unconfirmed_dir;
    return answer;
  }
  VORMA_ASSIGN_OR_RETURN(auto document,
                         finish_workspace_command(call.app(), update.outcome, std::nullopt));
  OrderedJson answer;
  answer["kind"] = "written";
  answer["settings"] = std::move(document);
  return answer;
}

CommandResult settings_set_workspace_web_search_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto on, call.arg<bool>("on"));
  return edit_workspace(call, id, [&](AgentWorkspace& w) { w.web_search = on; });
}

CommandResult settings_forget_workspace_allowed_program_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto program, call.arg<std::string>("program"));
  // Removes exact matches only. A program that is not in the list leaves the workspace as it was,
  // and the command still succeeds.
  return edit_workspace(call, id, [&](AgentWorkspace& w) { std::erase(w.always_allow, program); });
}

CommandResult settings_forget_workspace_allowed_tool_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto server, call.arg<std::string>("server"));
  VORMA_ASSIGN_OR_RETURN(auto tool, call.arg<std::string>("tool"));
  return edit_workspace(call, id, [&](AgentWorkspace& w) {
    const auto entry = w.always_allow_tools.find(server);
    // A server with no remembered tools is no error: the edit just leaves the workspace unchanged.
    if (entry == w.always_allow_tools.end()) return;
    std::erase(entry->second.tools, tool);
    // Drops the server once its last tool is gone, so no empty entry stays behind. The iterator is
    // still valid, as only the tools inside the entry were changed.
    if (entry->second.tools.empty()) w.always_allow_tools.erase(entry);
  });
}

CommandResult settings_decide_workspace_mcp_server_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto id, call.arg<std::string>("workspaceId"));
  VORMA_ASSIGN_OR_RETURN(auto name, call.arg<std::string>("name"));
  VORMA_ASSIGN_OR_RETURN(auto decision, call.arg<DecisionArgument>("decision"));
  return edit_workspace(call, id, [&](AgentWorkspace& w) {
    // A separate copy, because the workspace itself is moved from below.
    McpDecisions decisions = w.mcp_decisions;
    // A new decision replaces an earlier one under the same name, and the other servers' decisions
    // stay.
    decisions.insert_or_assign(name, decision.decision);
    w = with_mcp_decisions(std::move(w), std::move(decisions));
  });
}

} // namespace vorma::app::settings
