/*
 * Converts the assistant settings, MCP permissions and experimental switches between C++ records
 * and JSON. Reading the assistant part starts at deserialize_agent_settings and goes down to the
 * identity and the workspaces; each record has a static table of keys, required flags and setters,
 * which read_agent_record applies to an object or a positional array. Writing starts at
 * agent_settings_to_json, where the order of insertion is the order of the printed keys. Two
 * policies meet here: a missing required field or a misshapen choice fails its record, while tool
 * lists, MCP maps and a few switches drop or turn off what they cannot use.
 */
#include "app/settings/settings_agents.h"

#include "app/settings/settings_json_read.h"
#include "app/text/unicode.h"

namespace vorma::app::settings {

using namespace internal;
using text::unicode_trim;

namespace {
// The spellings written to JSON, given to enum_text by the to_string overloads below. The readers
// compare against their own literals, so a changed spelling must be changed in both places or
// written values will no longer read back.
constexpr std::string_view kBackend[] = {"claudeCode", "codex"};
constexpr std::string_view kMode[] = {"onAddress", "silent"};
constexpr std::string_view kHeardFrom[] = {"anyoneOnTheCall", "onlyMe"};
constexpr std::string_view kCommands[] = {"confirm", "justRun"};
constexpr std::string_view kTool[] = {"bash"};

// An unknown name falls back to Confirm, so a misspelt value cannot turn into JustRun.
WorkspaceCommands commands_from_name(std::string_view t) {
  return t == "justRun" ? WorkspaceCommands::JustRun : WorkspaceCommands::Confirm;
}

// Keeps the key in the output and prints null when there is no value.
template <class T> OrderedJson optional_value(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// The type test must come first, because get_ref throws on a value that is not a string.
bool non_empty_string(const Json& v) {
  return v.is_string() && !v.get_ref<const std::string&>().empty();
}

// A choice read by name; a name outside the set gives the default, but a value
// that names nothing (a number, a list, an object of another shape) is an error.
template <auto FromName>
auto read_choice(const Json& value, std::string_view key) -> Result<decltype(FromName(""))> {
  // Shape and name are judged separately. "codex" and {"codex": null} both give the name to
  // FromName, and so does an unknown word, which FromName maps to its fallback; 5 gives no name
  // and ends in the type error.
  auto name = agent_choice_name(value);
  if (!name) return invalid_type(value, "a string or a map with one key holding null", key);
  return FromName(*name);
}

// A record is an object, or an array that lists its fields in declaration
// order: missing trailing elements take their defaults, one too many is an
// error. The array is turned into the object it stands for.
template <class T, std::size_t N>
Result<T> read_agent_record(const Json& value, std::string_view what, T fill,
                            const Field<T> (&fields)[N], const LenientRead* lenient = nullptr) {
  if (!value.is_array()) return read_record(value, what, std::move(fill), fields, lenient);
  // N is the number of fields in the table, so a three-element array for McpDecision, which has
  // two, is refused.
  if (value.size() > N)
    return fail("invalid length {}, expected fewer elements in array", value.size());
  // An array can only leave out elements at its end, so it must reach the last required field even
  // past optional ones. For a workspace, `dir` is second and required, so needed is 2: ["w1"]
  // fails and ["w1", "/w/1"] is read.
  std::size_t needed = 0; // elements up to the last required field
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required) needed = i + 1;
  if (value.size() < needed)
    return fail("invalid length {}, expected {} with {} elements", value.size(), what, N);
  // Element i takes the key of fields[i], which makes the order of each table part of the array
  // format. Moving a row or inserting one in the middle would give existing arrays another
  // meaning; new fields belong at the end.
  Json object = Json::object();
  for (std::size_t i = 0; i < value.size(); ++i)
    object[std::string(fields[i].key)] = value[i];
  return read_record(object, what, std::move(fill), fields, lenient);
}

// Older documents may hold stray values in these lists; they are dropped
// rather than making the whole document unreadable.
Result<std::vector<std::string>> lenient_always_allow(const Json& value, std::string_view) {
  std::vector<std::string> out;
  // A value that is not a list reads as an empty list, not as an error.
  if (!value.is_array()) return out;
  for (const Json& e : value)
    if (non_empty_string(e)) out.push_back(e.get<std::string>());
  return out;
}

// "bash" is the one tool; it may also be written {"bash": null}.
Result<std::vector<WorkspaceTool>> lenient_tools(const Json& value, std::string_view) {
  std::vector<WorkspaceTool> out;
  if (!value.is_array()) return out;
  // An element without a name gives nullopt, which is unequal to "bash" and so is skipped. Repeats
  // are kept: ["bash", "bash"] gives two entries.
  for (const Json& e : value)
    if (agent_choice_name(e) == "bash") out.push_back(WorkspaceTool::Bash);
  return out;
}

} // namespace

Result<McpDecision> parse_mcp_decision(const Json& value) {
  using T = McpDecision;
  // Both fields are required, so {"enabled": true} alone is an error to direct callers, while
  // lenient_decisions leaves that server out.
  static const Field<T> kFields[] = {
      {"enabled", kRequired, &set<&T::enabled, read_bool>},
      {"definition", kRequired, &set<&T::definition, read_string>},
  };
  return read_agent_record(value, "struct McpDecision", T{}, kFields);
}

namespace {

Result<std::map<std::string, McpDecision>> lenient_decisions(const Json& value, std::string_view) {
  std::map<std::string, McpDecision> out;
  if (!value.is_object()) return out;
  // One unreadable decision costs only its own server; the others are still kept.
  for (const auto& [server, decision] : value.items())
    if (auto read = parse_mcp_decision(decision)) out.emplace(server, std::move(*read));
  return out;
}

// The tool names of an allowed set; anything but a non-empty text is dropped.
Result<std::vector<std::string>> tool_names(const Json& value, std::string_view key) {
  // Stricter than the lists above: a value that is not an array is an error here. It fails the
  // allowed set, and lenient_allowed_tools then drops that entry alone.
  if (!value.is_array()) return invalid_type(value, "a sequence", key);
  std::vector<std::string> out;
  for (const Json& t : value)
    if (non_empty_string(t)) out.push_back(t.get<std::string>());
  return out;
}

Result<AllowedToolSet> allowed_tool_set_from_json(const Json& value) {
  using T = AllowedToolSet;
  static const Field<T> kFields[] = {
      {"definition", kRequired, &set<&T::definition, read_string>},
      {"tools", kRequired, &set<&T::tools, tool_names>},
  };
  return read_agent_record(value, "struct AllowedMcpTools", T{}, kFields);
}

// An entry survives only with a definition and at least one tool: an empty
// definition matches no server and an empty set allows nothing.
Result<std::map<std::string, AllowedToolSet>> lenient_allowed_tools(const Json& value,
                                                                    std::string_view) {
  std::map<std::string, AllowedToolSet> out;
  if (!value.is_object()) return out;
  for (const auto& [server, entry] : value.items()) {
    auto read = allowed_tool_set_from_json(entry);
    // The emptiness tests come after reading because tool_names may have removed everything.
    // {"definition": "d", "tools": ["", 5]} reads without error but ends with no tools, so the
    // entry is dropped.
    if (!read || read->definition.empty() || read->tools.empty()) continue;
    out.emplace(server, std::move(*read));
  }
  return out;
}

// true and false read as themselves; any other value present reads as off.
Result<bool> lenient_bool(const Json& value, std::string_view) {
  // get<bool> throws on other types, so the type test guards it. The number 1 and the string
  // "true" both read as false.
  return value.is_boolean() && value.get<bool>();
}
} // namespace

// Accepts a plain string or an object with exactly one key holding null, so "silent" and
// {"silent": null} both give "silent". The size test comes before begin() is read, since an empty
// object has no first element. The name is not checked against any set; that is left to the
// callers.
std::optional<std::string> agent_choice_name(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin()->is_null())
    return value.begin().key();
  return std::nullopt;
}

// Matching is by exact case: "Codex" gives ClaudeCode, as does any other unknown name.
AgentBackend agent_backend_from_name(std::string_view name) {
  return name == "codex" ? AgentBackend::Codex : AgentBackend::ClaudeCode;
}
// Only the exact name "onAddress" gives OnAddress. All else, the empty string included, is Silent.
AgentMode agent_mode_from_name(std::string_view name) {
  return name == "onAddress" ? AgentMode::OnAddress : AgentMode::Silent;
}
// An unknown name falls back to OnlyMe, the narrower of the two choices.
AgentHeardFrom agent_heard_from_from_name(std::string_view name) {
  return name == "anyoneOnTheCall" ? AgentHeardFrom::AnyoneOnTheCall : AgentHeardFrom::OnlyMe;
}

std::string_view to_string(AgentBackend v) { return enum_text(v, kBackend); }
std::string_view to_string(AgentMode v) { return enum_text(v, kMode); }
std::string_view to_string(AgentHeardFrom v) { return enum_text(v, kHeardFrom); }
std::string_view to_string(WorkspaceCommands v) { return enum_text(v, kCommands); }
std::string_view to_string(WorkspaceTool v) { return enum_text(v, kTool); }

// Uses the trimmed name if anything is left of it, otherwise the last non-empty segment of the
// folder path. A name made of spaces alone therefore counts as no name, and "/w/1" shows as "1".
std::string workspace_display_name(const AgentWorkspace& w) {
  if (w.name) {
    auto trimmed = unicode_trim(*w.name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string_view dir = w.dir;
  std::string_view last;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the end of the text closes a segment
  // just as a separator does. Both slash kinds separate on every platform.
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      // Empty segments from leading, doubled or trailing separators are skipped. In "/a/b/",
      // `last` becomes "a" and then "b", and the final slash leaves it alone.
      if (i > start) last = dir.substr(start, i - start);
      start = i + 1;
    }
  }
  // A path made only of separators, such as "/", has no segment and is shown whole; an empty path
  // gives an empty text.
  return std::string(last.empty() ? dir : last);
}

// A missing voice leaves its key out, while a missing model is written as null. Both forms must
// stay readable by agent_identity_from_json.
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

// Fields print in the order they are inserted below, but servers follow the ascending key order of
// the two maps. The tool arrays keep their stored order.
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
  // Computed afresh from the name and folder, so it is a text even where `name` above is null.
  out["displayName"] = workspace_display_name(w);
  return out;
}

// Wraps the whole assistant group under its document key. Converting from OrderedJson to Json puts
// the keys of every object in ascending order, the form used for partial updates.
Json agents_partial_json(const AgentSettings& value) {
  return Json{{"agents", Json(agent_settings_to_json(value))}};
}

// No assistant is written as a null identity, which read_identity turns back into an empty
// optional. Workspaces are written either way.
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

// Only the name is required. Strictness differs by field: a number for `speaks` goes to read_bool,
// while the same number for `readsLibrary` reads as false. The order of the rows also fixes the
// positional array form, so "name" is element 0.
Result<AgentIdentity> agent_identity_from_json(const Json& value) {
  using T = AgentIdentity;
  static const Field<T> kFields[] = {
      {"name", kRequired, &set<&T::name, read_string>},
      {"aliases", kOptional, &set<&T::aliases, read_string_list>},
      {"backend", kOptional, &set<&T::backend, read_choice<agent_backend_from_name>>},
      {"mode", kOptional, &set<&T::mode, read_choice<agent_mode_from_name>>},
      {"speaks", kOptional, &set<&T::speaks, read_bool>},
      {"heardFrom", kOptional, &set<&T::heard_from, read_choice<agent_heard_from_from_name>>},
      {"readsLibrary", kOptional, &set<&T::reads_library, lenient_bool>},
      {"voice", kOptional, &set<&T::voice, read_opt_string>},
      {"model", kOptional, &set<&T::model, read_opt_string>},
  };
  return read_agent_record(value, "struct AgentIdentity", T{}, kFields);
}

// Only `dir` is required. A bad entry inside the tool and MCP fields is dropped there, but a
// `commands` value that names nothing fails the whole workspace. The array form has ten places and
// none for `displayName`, so an eleventh element is an error.
Result<AgentWorkspace> agent_workspace_from_json(const Json& value) {
  using T = AgentWorkspace;
  // `displayName` is derived at each write and skipped when read.
  static const Field<T> kFields[] = {
      {"id", kOptional, &set<&T::id, read_string>},
      {"dir", kRequired, &set<&T::dir, read_string>},
      {"tools", kOptional, &set<&T::tools, lenient_tools>},
      {"commands", kOptional, &set<&T::commands, read_choice<commands_from_name>>},
      {"mcpDecisions", kOptional, &set<&T::mcp_decisions, lenient_decisions>},
      {"alwaysAllow", kOptional, &set<&T::always_allow, lenient_always_allow>},
      {"alwaysAllowTools", kOptional, &set<&T::always_allow_tools, lenient_allowed_tools>},
      {"webSearch", kOptional, &set<&T::web_search, lenient_bool>},
      {"usedAt", kOptional, &set<&T::used_at, read_opt_u64>},
      {"name", kOptional, &set<&T::name, read_opt_string>},
  };
  return read_agent_record(value, "struct AgentWorkspace", T{}, kFields);
}

// `lenient` goes to the list reader only; agent_workspace_from_json takes no such argument and
// applies its own rules to each element.
Result<std::vector<AgentWorkspace>> deserialize_agent_workspace(const Json& value,
                                                                const LenientRead* lenient) {
  return read_list<agent_workspace_from_json>(value, "workspaces", lenient);
}

namespace {
// Null is no assistant; an object or an array is read as the identity.
Result<std::optional<AgentIdentity>> read_identity(const Json& value, std::string_view) {
  // Null must be caught before the record reader, which requires a name. An identity that is
  // present but malformed is passed on as an error, not read as no assistant.
  if (value.is_null()) return std::optional<AgentIdentity>();
  VORMA_ASSIGN_OR_RETURN(auto read, agent_identity_from_json(value));
  return std::optional<AgentIdentity>(std::move(read));
}
} // namespace

Result<AgentSettings> deserialize_agent_settings(const Json& value, const LenientRead* lenient) {
  using T = AgentSettings;
  // `keyless` adapts the workspace reader, whose second parameter is the lenient pointer and not a
  // key like that of the other field readers. By this order, the array [null, [], "w1"] stands for
  // no identity, no workspaces and the active id "w1".
  static const Field<T> kFields[] = {
      {"identity", kOptional, &set<&T::identity, read_identity>},
      {"workspaces", kOptional, &set<&T::workspaces, keyless<deserialize_agent_workspace>>},
      {"activeId", kOptional, &set<&T::active_id, read_opt_string>},
  };
  return read_agent_record(value, "struct AgentSettings", T{}, kFields, lenient);
}

// Calls read_record directly, so the conversion from positional arrays in read_agent_record does
// not apply. The switches use the strict read_bool, not lenient_bool.
Result<McpPermissions> mcp_permissions_from_json(const Json& value, const LenientRead* lenient) {
  using T = McpPermissions;
  static const Field<T> kFields[] = {
      {"readMeetings", kOptional, &set<&T::read_meetings, read_bool>},
      {"readDictations", kOptional, &set<&T::read_dictations, read_bool>},
      {"editMeetings", kOptional, &set<&T::edit_meetings, read_bool>},
      {"scheduleMeetings", kOptional, &set<&T::schedule_meetings, read_bool>},
      {"importFiles", kOptional, &set<&T::import_files, read_bool>},
  };
  return read_record(value, "struct McpPermissions", T{}, kFields, lenient);
}

// Follows the same path as the permissions: no required key, and no array conversion.
Result<ExperimentalSettings> experimental_settings_from_json(const Json& value,
                                                             const LenientRead* lenient) {
  using T = ExperimentalSettings;
  static const Field<T> kFields[] = {
      {"proseTranscript", kOptional, &set<&T::prose_transcript, read_bool>},
      {"assistant", kOptional, &set<&T::assistant, read_bool>},
      {"liveCall", kOptional, &set<&T::live_call, read_bool>},
  };
  return read_record(value, "struct ExperimentalSettings", T{}, kFields, lenient);
}

} // namespace vorma::app::settings
