// The assistant's identity as settings: the commands that name it and change
// how it behaves, and the resolution of the set-up one assistant run uses in a
// workspace.
//
//   VORMA_ASSIGN_OR_RETURN(AgentIdentity who, require_assistant(settings->agents));
//   std::optional<AgentProfile> run = resolve_active_agent(settings->agents, workspace_id);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_context.h"
#include "app/settings/settings_agents.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

inline constexpr std::string_view kNoAssistant = "no assistant is set up";
inline constexpr std::string_view kNameTheAssistantFirst = "Name the assistant first.";
inline constexpr std::string_view kNameTooShort =
    "Give the assistant a name of three letters or more.";
inline constexpr std::string_view kModelNotOffered = "That model isn't one this backend offers.";

// The `patch` argument of settings_patch_agent_identity. An absent or null
// field leaves the identity's value as it is; `mode` and `speaks` have their
// own commands.
struct IdentityPatch {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> aliases;
  std::optional<AgentBackend> backend;
  std::optional<AgentHeardFrom> heard_from;
  std::optional<bool> reads_library;
  std::optional<std::string> voice;
  std::optional<std::string> model;
};

// Reads a patch object (other keys ignored); a field of the wrong type throws
// the JSON library's type error, which the command layer words.
void from_json(const Json& value, IdentityPatch& out);

// A copy of the identity, or "no assistant is set up".
Result<AgentIdentity> require_assistant(const AgentSettings& agents);

// The identity after `patch`: a new one (with the defaults) when there is
// none and the patch names it. Fails with the sentence the user sees: no name
// for a new assistant, a first word of the name shorter than three
// characters, a model the resulting back end does not offer. A stored model
// the resulting back end does not offer is dropped without a word.
Result<AgentIdentity> patched_identity(const std::optional<AgentIdentity>& current,
                                       const IdentityPatch& patch);

// The set-up of one assistant run in one workspace.
struct AgentProfile {
  std::string workspace_id;
  std::string name;
  std::vector<std::string> aliases;
  std::string dir;
  std::vector<WorkspaceTool> tools;
  std::vector<std::string> always_allow; // programs run without asking
  // The model handed to the back end; none runs the back end's default.
  std::optional<std::string> model;
  std::map<std::string, McpDecision> mcp_decisions;
  std::map<std::string, AllowedToolSet> always_allow_tools;
  AgentBackend backend = AgentBackend::ClaudeCode;
  AgentMode mode = AgentMode::Silent;
  bool speaks = true;
  bool commands_need_confirmation = true;
  AgentHeardFrom heard_from = AgentHeardFrom::OnlyMe;
  bool reads_library = false;
  bool web_search = true;
  bool operator==(const AgentProfile&) const = default;
};

// The identity in the workspace. A stored model its back end does not offer
// runs the default instead, with one warning per distinct model per run.
AgentProfile resolve_agent_model(const AgentIdentity& identity, const AgentWorkspace& workspace);

// The set-up for the workspace with this id; none without an identity or
// without such a workspace (ids compare exactly; an empty id finds nothing).
std::optional<AgentProfile> resolve_active_agent(const AgentSettings& agents,
                                                 std::string_view workspace_id);

// {patch}: applies an IdentityPatch; a named voice must be in the voice pack.
// Answers the whole updated document.
CommandResult settings_patch_agent_identity_command(CommandContext& call);
// {speaks}: whether answers are spoken; "no assistant is set up" without one.
CommandResult settings_set_agent_speaks_command(CommandContext& call);
// Removes the identity; the workspaces and the active one stay. Never refused.
CommandResult settings_delete_agent_identity_command(CommandContext& call);

} // namespace vorma::app::settings
