#include "app/settings/settings_agents.h"

#include "app/settings/settings_json_read.h"
#include "app/text/unicode.h"

namespace vorma::app::settings {

using namespace internal;
using text::unicode_trim;

namespace {
constexpr std::string_view kBackend[] = {"claudeCode", "codex"};
constexpr std::string_view kMode[] = {"onAddress", "silent"};
constexpr std::string_view kHeardFrom[] = {"anyoneOnTheCall", "onlyMe"};
constexpr std::string_view kCommands[] = {"confirm", "justRun"};
constexpr std::string_view kTool[] = {"bash"};

AgentBackend backend_from_string(std::string_view t) {
  return t == "codex" ? AgentBackend::Codex : AgentBackend::ClaudeCode;
}
AgentMode mode_from_string(std::string_view t) {
  return t == "onAddress" ? AgentMode::OnAddress : AgentMode::Silent;
}
AgentHeardFrom heard_from_from_string(std::string_view t) {
  return t == "anyoneOnTheCall" ? AgentHeardFrom::AnyoneOnTheCall : AgentHeardFrom::OnlyMe;
}
WorkspaceCommands commands_from_string(std::string_view t) {
  return t == "justRun" ? WorkspaceCommands::JustRun : WorkspaceCommands::Confirm;
}

template <class T> OrderedJson optional_value(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

bool non_empty_string(const Json& v) {
  return v.is_string() && !v.get_ref<const std::string&>().empty();
}

// The lenient workspace fields never fail.
Result<std::vector<std::string>> lenient_always_allow(const Json& value, std::string_view) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& e : value)
    if (non_empty_string(e)) out.push_back(e.get<std::string>());
  return out;
}

Result<std::vector<WorkspaceTool>> lenient_tools(const Json& value, std::string_view) {
  std::vector<WorkspaceTool> out;
  if (!value.is_array()) return out;
  for (const Json& e : value)
    if (e.is_string() && e.get_ref<const std::string&>() == "bash")
      out.push_back(WorkspaceTool::Bash);
  return out;
}

Result<McpDecision> mcp_decision_from_json(const Json& value) {
  using T = McpDecision;
  static const Field<T> kFields[] = {
      {"enabled", kRequired, &set<&T::enabled, read_bool>},
      {"definition", kRequired, &set<&T::definition, read_string>},
  };
  return read_record(value, "struct McpDecision", T{}, kFields);
}

Result<std::map<std::string, McpDecision>> lenient_decisions(const Json& value, std::string_view) {
  std::map<std::string, McpDecision> out;
  if (!value.is_object()) return out;
  for (const auto& [server, decision] : value.items())
    if (auto read = mcp_decision_from_json(decision)) out.emplace(server, std::move(*read));
  return out;
}

Result<std::map<std::string, AllowedToolSet>> lenient_allowed_tools(const Json& value,
                                                                    std::string_view) {
  std::map<std::string, AllowedToolSet> out;
  if (!value.is_object()) return out;
  for (const auto& [server, entry] : value.items()) {
    if (!entry.is_object()) continue;
    auto definition = entry.find("definition");
    auto tools = entry.find("tools");
    if (definition == entry.end() || !non_empty_string(*definition)) continue;
    if (tools == entry.end() || !tools->is_array()) continue;
    AllowedToolSet set_of{definition->get<std::string>(), {}};
    for (const Json& t : *tools)
      if (non_empty_string(t)) set_of.tools.push_back(t.get<std::string>());
    if (!set_of.tools.empty()) out.emplace(server, std::move(set_of));
  }
  return out;
}

Result<bool> lenient_web_search(const Json& value, std::string_view) {
  return value.is_boolean() && value.get<bool>();
}
} // namespace

std::string_view to_string(AgentBackend v) { return enum_text(v, kBackend); }
std::string_view to_string(AgentMode v) { return enum_text(v, kMode); }
std::string_view to_string(AgentHeardFrom v) { return enum_text(v, kHeardFrom); }
std::string_view to_string(WorkspaceCommands v) { return enum_text(v, kCommands); }
std::string_view to_string(WorkspaceTool v) { return enum_text(v, kTool); }

std::string workspace_display_name(const AgentWorkspace& w) {
  if (w.name) {
    auto trimmed = unicode_trim(*w.name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string_view dir = w.dir;
  std::string_view last;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (i > start) last = dir.substr(start, i - start);
      start = i + 1;
    }
  }
  return std::string(last.empty() ? dir : last);
}

OrderedJson agent_identity_to_json(const AgentIdentity& a) {
  OrderedJson out = OrderedJson::object();
  out["name"] = a.name;
  out["aliases"] = a.aliases;
  out["backend"] = to_string(a.backend);
  out["mode"] = to_string(a.mode);
  out["speaks"] = a.speaks;
  out["heardFrom"] = to_string(a.heard_from);
  out["readsLibrary"] = a.reads_library;
  if (a.voice) out["voice"] = *a.voice; // left out when there is none
  out["model"] = optional_value(a.model);
  return out;
}

OrderedJson agent_workspace_to_json(const AgentWorkspace& w) {
  OrderedJson tools = OrderedJson::array();
  for (auto t : w.tools)
    tools.push_back(to_string(t));
  OrderedJson decisions = OrderedJson::object();
  for (const auto& [server, d] : w.mcp_decisions) {
    OrderedJson item = OrderedJson::object();
    item["enabled"] = d.enabled;
    item["definition"] = d.definition;
    decisions[server] = std::move(item);
  }
  OrderedJson allowed = OrderedJson::object();
  for (const auto& [server, s] : w.always_allow_tools) {
    OrderedJson item = OrderedJson::object();
    item["definition"] = s.definition;
    item["tools"] = s.tools;
    allowed[server] = std::move(item);
  }
  OrderedJson out = OrderedJson::object();
  out["id"] = w.id;
  out["dir"] = w.dir;
  out["tools"] = std::move(tools);
  out["commands"] = to_string(w.commands);
  out["mcpDecisions"] = std::move(decisions);
  out["alwaysAllow"] = w.always_allow;
  out["alwaysAllowTools"] = std::move(allowed);
  out["webSearch"] = w.web_search;
  out["usedAt"] = optional_value(w.used_at);
  out["name"] = optional_value(w.name);
  out["displayName"] = workspace_display_name(w);
  return out;
}

Json agents_partial_json(const AgentSettings& value) {
  return Json{{"agents", Json(agent_settings_to_json(value))}};
}

OrderedJson agent_settings_to_json(const AgentSettings& a) {
  OrderedJson workspaces = OrderedJson::array();
  for (const auto& w : a.workspaces)
    workspaces.push_back(agent_workspace_to_json(w));
  OrderedJson out = OrderedJson::object();
  out["identity"] = a.identity ? agent_identity_to_json(*a.identity) : OrderedJson(nullptr);
  out["workspaces"] = std::move(workspaces);
  out["activeId"] = optional_value(a.active_id);
  return out;
}

OrderedJson mcp_permissions_to_json(const McpPermissions& p) {
  OrderedJson out = OrderedJson::object();
  out["readMeetings"] = p.read_meetings;
  out["readDictations"] = p.read_dictations;
  out["editMeetings"] = p.edit_meetings;
  out["scheduleMeetings"] = p.schedule_meetings;
  out["importFiles"] = p.import_files;
  return out;
}

OrderedJson experimental_settings_to_json(const ExperimentalSettings& e) {
  OrderedJson out = OrderedJson::object();
  out["proseTranscript"] = e.prose_transcript;
  out["assistant"] = e.assistant;
  out["liveCall"] = e.live_call;
  return out;
}

Result<AgentIdentity> agent_identity_from_json(const Json& value) {
  using T = AgentIdentity;
  static const Field<T> kFields[] = {
      {"name", kRequired, &set<&T::name, read_string>},
      {"aliases", kOptional, &set<&T::aliases, read_string_list>},
      {"backend", kOptional, &set<&T::backend, read_enum<backend_from_string>>},
      {"mode", kOptional, &set<&T::mode, read_enum<mode_from_string>>},
      {"speaks", kOptional, &set<&T::speaks, read_bool>},
      {"heardFrom", kOptional, &set<&T::heard_from, read_enum<heard_from_from_string>>},
      {"readsLibrary", kOptional, &set<&T::reads_library, read_bool>},
      {"voice", kOptional, &set<&T::voice, read_opt_string>},
      {"model", kOptional, &set<&T::model, read_opt_string>},
  };
  return read_record(value, "struct AgentIdentity", T{}, kFields);
}

Result<AgentWorkspace> agent_workspace_from_json(const Json& value) {
  using T = AgentWorkspace;
  // `displayName` is derived at each write and skipped when read.
  static const Field<T> kFields[] = {
      {"id", kOptional, &set<&T::id, read_string>},
      {"dir", kRequired, &set<&T::dir, read_string>},
      {"tools", kOptional, &set<&T::tools, lenient_tools>},
      {"commands", kOptional, &set<&T::commands, read_enum<commands_from_string>>},
      {"mcpDecisions", kOptional, &set<&T::mcp_decisions, lenient_decisions>},
      {"alwaysAllow", kOptional, &set<&T::always_allow, lenient_always_allow>},
      {"alwaysAllowTools", kOptional, &set<&T::always_allow_tools, lenient_allowed_tools>},
      {"webSearch", kOptional, &set<&T::web_search, lenient_web_search>},
      {"usedAt", kOptional, &set<&T::used_at, read_opt_u64>},
      {"name", kOptional, &set<&T::name, read_opt_string>},
  };
  return read_record(value, "struct AgentWorkspace", T{}, kFields);
}

Result<std::vector<AgentWorkspace>> deserialize_agent_workspace(const Json& value) {
  return read_list<agent_workspace_from_json>(value, "workspaces");
}

namespace {
Result<std::optional<AgentIdentity>> read_identity(const Json& value, std::string_view) {
  if (value.is_null()) return std::optional<AgentIdentity>();
  VORMA_ASSIGN_OR_RETURN(auto read, agent_identity_from_json(value));
  return std::optional<AgentIdentity>(std::move(read));
}
} // namespace

Result<AgentSettings> deserialize_agent_settings(const Json& value) {
  using T = AgentSettings;
  static const Field<T> kFields[] = {
      {"identity", kOptional, &set<&T::identity, read_identity>},
      {"workspaces", kOptional, &set<&T::workspaces, keyless<deserialize_agent_workspace>>},
      {"activeId", kOptional, &set<&T::active_id, read_opt_string>},
  };
  return read_record(value, "struct AgentSettings", T{}, kFields);
}

Result<McpPermissions> mcp_permissions_from_json(const Json& value) {
  using T = McpPermissions;
  static const Field<T> kFields[] = {
      {"readMeetings", kOptional, &set<&T::read_meetings, read_bool>},
      {"readDictations", kOptional, &set<&T::read_dictations, read_bool>},
      {"editMeetings", kOptional, &set<&T::edit_meetings, read_bool>},
      {"scheduleMeetings", kOptional, &set<&T::schedule_meetings, read_bool>},
      {"importFiles", kOptional, &set<&T::import_files, read_bool>},
  };
  return read_record(value, "struct McpPermissions", T{}, kFields);
}

Result<ExperimentalSettings> experimental_settings_from_json(const Json& value) {
  using T = ExperimentalSettings;
  static const Field<T> kFields[] = {
      {"proseTranscript", kOptional, &set<&T::prose_transcript, read_bool>},
      {"assistant", kOptional, &set<&T::assistant, read_bool>},
      {"liveCall", kOptional, &set<&T::live_call, read_bool>},
  };
  return read_record(value, "struct ExperimentalSettings", T{}, kFields);
}

} // namespace vorma::app::settings
