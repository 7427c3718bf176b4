/*
 * Reads a partial JSON patch into changes of the assistant's identity, and joins that identity
 * with a workspace into the profile of one run. The three commands share one path: change_agents
 * gives a callback the current agents record, turns the record it returns into a partial update,
 * and passes the outcome with any failure text to finish_collection_update. Patching and resolving
 * put the same question about offered models, but patching can refuse or drop a model while
 * resolving leaves the settings alone. The only state kept here is the set of model texts already
 * warned about.
 */
#include "app/settings/agent_identity.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app/settings/agent_workspaces.h"
#include "app/settings/collection_update.h"
#include "app/settings/llm_defaults.h"
#include "app/settings/pack_voices.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::types::agent";

// Throws because from_json returns void and has no other way to report a bad field. The noreturn
// mark lets callers use the value straight after their check.
[[noreturn]] void refuse_patch(std::string_view key, std::string_view expected, const Json& got) {
  throw Json::type_error::create(302,
                                 fmt::format("invalid type: {}, expected {} for key `{}`",
                                             describe_json_value(got), expected, key),
                                 nullptr);
}

std::string patch_text(std::string_view key, const Json& value) {
  if (!value.is_string()) refuse_patch(key, "a string", value);
  return value.get<std::string>();
}

// Takes a choice in either form, such as "codex" or {"anyoneOnTheCall":null}. A map whose value is
// not null, such as {"onlyMe":1}, ends in the type error.
std::string patch_choice(std::string_view key, const Json& value) {
  auto name = agent_choice_name(value);
  if (!name) refuse_patch(key, "a string or a map with one key holding null", value);
  return *name;
}

// Checked against the back end as it stands after the patch.
bool backend_offers_model(AgentBackend backend, std::string_view model) {
  return is_curated_agent_model(backend, model);
}

// The first word decides: "Al Smith" is too short, "  Ada" is not.
bool long_enough_name(std::string_view name) {
  // Length is counted in characters, not bytes: "Zoë" passes with three although UTF-8 stores it
  // in four bytes. The emptiness check must come first, because front() on an empty list is
  // undefined.
  const auto words = text::unicode_words(name);
  return !words.empty() && text::unicode_length(words.front()) >= 3;
}

AgentIdentity new_identity(std::string name) {
  AgentIdentity identity; // claudeCode, silent, speaks, onlyMe, no library
  identity.name = std::move(name);
  return identity;
}

// Whether `model` is being warned about for the first time in this run. The
// set only remembers what has been logged, so one lock around it is enough.
bool first_warning_for(const std::string& model) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard lock(mutex);
  // insert reports true only for a text not yet in the set, so testing and marking are one step
  // under the lock. The key is the model text alone: the same text under the other back end is not
  // warned about again.
  return warned.insert(model).second;
}

// Runs the update path with `change` deciding the new agents record; a
// failure recorded by `change` fails the command and sends nothing.
template <class Change> CommandResult change_agents(CommandContext& call, Change change) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings_store(call));
  // Carries the failure text out of the lambda, which can return nothing but JSON. It stays unset
  // when the change succeeds.
  std::optional<std::string> verdict;
  const auto outcome = update_settings_with(*store, [&](const Settings& current) -> Json {
    Result<AgentSettings> next = change(current.agents);
    if (!next) {
      verdict = next.error().message;
      // An object without fields changes nothing, so the update path can run to its end with the
      // settings as they were.
      return Json::object();
    }
    return agents_partial_json(*next);
  });
  return finish_collection_update(call.app(), outcome, verdict);
}

} // namespace

void from_json(const Json& value, IdentityPatch& out) {
  if (!value.is_object())
    throw Json::type_error::create(
        302,
        fmt::format("invalid type: {}, expected struct IdentityPatch", describe_json_value(value)),
        nullptr);
  // Starts from an empty patch, so an object that is reused keeps no fields from an earlier
  // reading.
  out = IdentityPatch{};
  for (const auto& [key, member] : value.items()) {
    // Null is skipped before its type is checked, so it reads like an absent key. Null therefore
    // cannot clear a value, which is why the model uses the empty text for that.
    if (member.is_null()) continue;
    if (key == "name") {
      out.name = patch_text(key, member);
    } else if (key == "aliases") {
      if (!member.is_array()) refuse_patch(key, "a sequence", member);
      // Filled apart from `out`, so the field is set only once each element has proved to be text.
      // An empty array is still a value and replaces the stored aliases with none.
      std::vector<std::string> aliases;
      for (const Json& alias : member)
        aliases.push_back(patch_text(key, alias));
      out.aliases = std::move(aliases);
    } else if (key == "backend") {
      out.backend = agent_backend_from_name(patch_choice(key, member));
    } else if (key == "heardFrom") {
      out.heard_from = agent_heard_from_from_name(patch_choice(key, member));
    } else if (key == "readsLibrary") {
      if (!member.is_boolean()) refuse_patch(key, "a boolean", member);
      out.reads_library = member.get<bool>();
    } else if (key == "voice") {
      out.voice = patch_text(key, member);
    } else if (key == "model") {
      out.model = patch_text(key, member);
    }
  }
}

Result<AgentIdentity> require_assistant(const AgentSettings& agents) {
  if (!agents.identity) return fail(std::string(kNoAssistant));
  return *agents.identity;
}

Result<AgentIdentity> patched_identity(const std::optional<AgentIdentity>& current,
                                       const IdentityPatch& patch) {
  if (!current && !patch.name) return fail(std::string(kNameTheAssistantFirst));
  // The check above guarantees that patch.name holds a value whenever a new identity is built
  // here.
  AgentIdentity identity = current ? *current : new_identity(*patch.name);
  if (patch.name) {
    identity.name = *patch.name; // kept exactly as typed
    // Only a name in the patch is checked; a stored one is not looked at again when other fields
    // change.
    if (!long_enough_name(identity.name)) return fail(std::string(kNameTooShort));
  }
  if (patch.aliases) identity.aliases = *patch.aliases;
  // Must come before the model steps, which judge by identity.backend. On a claudeCode identity,
  // {"backend":"codex","model":"gpt-6-sol"} passes only because the back end has already changed
  // by then.
  if (patch.backend) identity.backend = *patch.backend;
  if (patch.heard_from) identity.heard_from = *patch.heard_from;
  if (patch.reads_library) identity.reads_library = *patch.reads_library;
  if (patch.voice) identity.voice = *patch.voice;
  // A model named in the patch fails the whole patch if it is not offered, while a stored one is
  // merely dropped. A change of back end alone is thus not refused over the old model.
  if (patch.model && !patch.model->empty()) {
    if (!backend_offers_model(identity.backend, *patch.model))
      return fail(std::string(kModelNotOffered));
    identity.model = *patch.model;
  } else if (patch.model) {
    identity.model.reset(); // the empty text asks for the back end's default
  } else if (identity.model && !backend_offers_model(identity.backend, *identity.model)) {
    identity.model.reset(); // a model of the other back end does not carry over
  }
  return identity;
}

AgentProfile resolve_agent_model(const AgentIdentity& identity, const AgentWorkspace& workspace) {
  AgentProfile profile;
  profile.workspace_id = workspace.id;
  profile.dir = workspace.dir;
  profile.tools = workspace.tools;
  profile.always_allow = workspace.always_allow;
  profile.mcp_decisions = workspace.mcp_decisions;
  profile.always_allow_tools = workspace.always_allow_tools;
  profile.web_search = workspace.web_search;
  profile.name = identity.name;
  profile.aliases = identity.aliases;
  profile.backend = identity.backend;
  profile.mode = identity.mode;
  profile.speaks = identity.speaks;
  profile.heard_from = identity.heard_from;
  profile.reads_library = identity.reads_library;
  // Without a tool the agent runs no commands, so there is nothing to let through.
  profile.commands_need_confirmation =
      workspace.tools.empty() || workspace.commands == WorkspaceCommands::Confirm;
  // An empty model text (older documents) asks for the default like null.
  if (identity.model && !identity.model->empty()) {
    if (backend_offers_model(identity.backend, *identity.model)) {
      // Set only for an offered model. In the other cases it stays unset, which means the default,
      // and the stored identity keeps its text.
      profile.model = identity.model;
    } else if (first_warning_for(*identity.model)) {
      log::warn(kTarget, "agent: model {} is not offered by its backend; running the default",
                *identity.model);
    }
  }
  return profile;
}

std::optional<AgentProfile> resolve_active_agent(const AgentSettings& agents,
                                                 std::string_view workspace_id) {
  if (!agents.identity) return std::nullopt;
  const AgentWorkspace* workspace = find_workspace(agents.workspaces, workspace_id);
  if (!workspace) return std::nullopt;
  return resolve_agent_model(*agents.identity, *workspace);
}

CommandResult settings_patch_agent_identity_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto patch, call.arg<IdentityPatch>("patch"));
  // The voice is checked before anything else, outside the writer lock.
  if (patch.voice) {
    // The pack is listed only when the patch names a voice, so a pack that cannot be read does not
    // block other changes.
    VORMA_ASSIGN_OR_RETURN(auto voices, list_pack_voices(call.app()));
    VORMA_TRY(voice_in_pack(voices, *patch.voice));
  }
  return change_agents(call, [&](const AgentSettings& current) -> Result<AgentSettings> {
    VORMA_ASSIGN_OR_RETURN(auto identity, patched_identity(current.identity, patch));
    // Copying the whole record carries the workspaces and the active id through; only the identity
    // is replaced.
    AgentSettings next = current;
    next.identity.emplace(std::move(identity));
    return next;
  });
}

CommandResult settings_set_agent_speaks_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaks, call.arg<bool>("speaks"));
  return change_agents(call, [&](const AgentSettings& current) -> Result<AgentSettings> {
    // Unlike the patch command, this one creates no identity: without one the failure text becomes
    // the verdict.
    VORMA_ASSIGN_OR_RETURN(auto identity, require_assistant(current));
    identity.speaks = speaks;
    AgentSettings next = current;
    next.identity.emplace(std::move(identity));
    return next;
  });
}

CommandResult settings_delete_agent_identity_command(CommandContext& call) {
  return change_agents(call, [](const AgentSettings& current) -> Result<AgentSettings> {
    // No branch here fails, so deleting when there is no identity simply gives the same workspaces
    // and active id again.
    return AgentSettings{
        .identity = std::nullopt, .workspaces = current.workspaces, .active_id = current.active_id};
  });
}

} // namespace vorma::app::settings
