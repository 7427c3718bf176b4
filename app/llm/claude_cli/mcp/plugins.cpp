/*
 * Gathers the MCP servers of the plugins enabled for one folder. read_plugin_mcp_servers folds
 * three settings files into an on/off map, picks one install record for each enabled plugin and
 * lists the servers declared below its install path. Each server is then stored under a prefixed
 * name with the root placeholder filled in. JSON of an unexpected type is passed over, so one
 * malformed entry does not stop the others. Order carries meaning throughout: later settings
 * override earlier ones, but the first definition of a server name is kept.
 */
#include "app/llm/claude_cli/mcp/plugins.h"

#include <optional>
#include <utility>
#include <vector>

#include "app/llm/claude_cli/mcp/defs.h"
#include "vorma-core/log.h"

namespace vorma::app::llm::claude_cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::claude_cli::mcp";
constexpr std::string_view kRootPlaceholder = "${CLAUDE_PLUGIN_ROOT}";

using ServerList = std::vector<std::pair<std::string, Json>>;

std::string replace_root(std::string text, std::string_view root) {
  // The search resumes behind the inserted text, so a root that itself contains the placeholder is
  // not expanded again and the loop ends.
  for (std::size_t at = text.find(kRootPlaceholder); at != std::string::npos;
       at = text.find(kRootPlaceholder, at + root.size()))
    text.replace(at, kRootPlaceholder.size(), root);
  return text;
}

// Gives null both for a missing member and for a value that is no object. The pointer leads into
// `object`, so it must not outlive it.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// Copies the pairs, so the list outlives the parsed file. Repeated names are kept here and settled
// by read_plugin_mcp_servers.
void append_members(ServerList& out, const Json* servers) {
  if (servers == nullptr || !servers->is_object()) return;
  for (const auto& [name, definition] : servers->items())
    out.emplace_back(name, definition);
}

// Plugin id -> on, the later of user, project and local settings deciding.
std::map<std::string, bool> enabled_plugins(const std::vector<McpJsonFile>& settings) {
  std::map<std::string, bool> out;
  for (const McpJsonFile& file : settings) {
    const Json* plugins = file.value ? member(*file.value, "enabledPlugins") : nullptr;
    if (plugins == nullptr || !plugins->is_object()) continue;
    // A value that is not a boolean leaves the earlier answer alone: true in the user settings and
    // "yes" in the project's stays true.
    for (const auto& [id, on] : plugins->items())
      if (on.is_boolean()) out[id] = on.get<bool>();
  }
  return out;
}

// The install record for `folder`: the latest one made for this project, else
// the latest user-wide one.
const Json* choose_install(const Json& records, const fs::path& folder,
                           const std::optional<fs::path>& folder_resolved) {
  // Position in the array stands for age, so the walk starts at the end.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const Json* project = member(*it, "projectPath");
    if (project == nullptr || !project->is_string()) continue;
    const fs::path path(project->get<std::string>());
    // The record's path is not resolved, so it may match the folder either as given or with its
    // links followed.
    if (same_path(path, folder) || (folder_resolved && same_path(path, *folder_resolved)))
      return &*it;
  }
  // Reached only when no record names this project, so an old project install beats a newer
  // user-wide one.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const Json* scope = member(*it, "scope");
    if (scope != nullptr && scope->is_string() && scope->get_ref<const std::string&>() == "user")
      return &*it;
  }
  return nullptr;
}

// A "plugin.json" reference to a file of servers, which must stay inside the plugin.
void append_referenced_file(ServerList& out, const std::string& reference,
                            const std::string& root) {
  // Both paths are resolved before they are compared, so ".." parts and links that lead out of the
  // plugin show up as outside. A missing file gives no path.
  const auto root_resolved = canonical_path(root);
  // A reference that starts with the root placeholder becomes an absolute path, and joining an
  // absolute path replaces the left side instead of extending it.
  const auto file =
      root_resolved ? canonical_path(*root_resolved / replace_root(reference, root)) : std::nullopt;
  const McpJsonFile read =
      file && path_within(*file, *root_resolved) ? read_mcp_json_file(*file) : McpJsonFile{};
  if (!read.value) {
    log::warn(kTarget, "plugin MCP file {} is outside its plugin or unreadable; skipped",
              reference);
    return;
  }
  if (!read.value->is_object()) return;
  const Json* servers = member(*read.value, "mcpServers");
  // The servers may be wrapped in "mcpServers" or be the whole file. A wrapper of the wrong type
  // adds nothing and does not fall back to the whole file.
  append_members(out, servers != nullptr ? servers : &*read.value);
}

// An object holds servers directly, a string names a file, and an array may mix both, nested to
// any depth. Other types are ignored.
void append_manifest_servers(ServerList& out, const Json& value, const std::string& root) {
  if (value.is_object()) {
    append_members(out, &value);
  } else if (value.is_string()) {
    append_referenced_file(out, value.get<std::string>(), root);
  } else if (value.is_array()) {
    for (const Json& element : value)
      append_manifest_servers(out, element, root);
  }
}

// The servers one plugin root declares: its .mcp.json, then its manifest.
ServerList plugin_root_servers(const std::string& root) {
  // The .mcp.json has to come first, because the caller keeps the first definition of a name.
  ServerList out;
  const McpJsonFile mcp = read_mcp_json_file(fs::path(root) / ".mcp.json");
  if (mcp.value && mcp.value->is_object()) {
    const Json* servers = member(*mcp.value, "mcpServers");
    append_members(out, servers != nullptr ? servers : &*mcp.value);
  }
  const McpJsonFile manifest = read_mcp_json_file(fs::path(root) / ".claude-plugin/plugin.json");
  // Here only "mcpServers" counts; the manifest as a whole is not taken for a table of servers.
  if (manifest.value && manifest.value->is_object())
    if (const Json* servers = member(*manifest.value, "mcpServers"))
      append_manifest_servers(out, *servers, root);
  return out;
}

} // namespace

Json substitute_plugin_root(const Json& definition, std::string_view root) {
  if (definition.is_string()) return replace_root(definition.get<std::string>(), root);
  if (definition.is_array()) {
    Json out = Json::array();
    for (const Json& element : definition)
      out.push_back(substitute_plugin_root(element, root));
    return out;
  }
  if (definition.is_object()) {
    Json out = Json::object();
    for (const auto& [name, value] : definition.items())
      out[name] = substitute_plugin_root(value, root);
    return out;
  }
  return definition;
}

std::map<std::string, Json> read_plugin_mcp_servers(const fs::path& config_dir,
                                                    const fs::path& folder) {
  const McpJsonFile installed = read_mcp_json_file(config_dir / "plugins/installed_plugins.json");
  // The list runs from weakest to strongest, as enabled_plugins lets later files override.
  const std::map<std::string, bool> enabled =
      enabled_plugins({read_mcp_json_file(config_dir / "settings.json"),
                       read_mcp_json_file(folder / ".claude/settings.json"),
                       read_mcp_json_file(folder / ".claude/settings.local.json")});

  std::map<std::string, Json> out;
  const Json* plugins = installed.value ? member(*installed.value, "plugins") : nullptr;
  if (plugins == nullptr || !plugins->is_object()) return out;
  const std::optional<fs::path> folder_resolved = canonical_path(folder);

  // The map runs in id order, which decides the winner when two plugins yield the same server
  // name.
  for (const auto& [id, on] : enabled) {
    if (!on) continue;
    const Json* records = member(*plugins, id);
    if (records == nullptr || !records->is_array() || records->empty()) continue;
    const Json* install = choose_install(*records, folder, folder_resolved);
    const Json* root = install != nullptr ? member(*install, "installPath") : nullptr;
    if (root == nullptr || !root->is_string()) continue;
    const std::string& root_text = root->get_ref<const std::string&>();
    // "tools@market" becomes "tools". Without an "@" the whole id is kept, since substr then runs
    // to the end.
    const std::string plugin_name = id.substr(0, id.find('@'));

    for (auto& [server, definition] : plugin_root_servers(root_text)) {
      std::string name = "plugin:" + plugin_name + ":" + server;
      if (out.contains(name)) {
        log::warn(kTarget, "{} declares {}, already provided; skipped", id, server);
        continue;
      }
      // The root goes in as the install record spells it, with no links followed.
      out.emplace(std::move(name), substitute_plugin_root(definition, root_text));
    }
  }
  return out;
}

} // namespace vorma::app::llm::claude_cli
