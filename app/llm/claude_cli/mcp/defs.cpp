#include "app/llm/claude_cli/mcp/defs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "app/text/sha256.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm::claude_cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::claude_cli::mcp";

struct PathNames {
  bool absolute = false;
  std::vector<std::string_view> names;
  bool operator==(const PathNames&) const = default;
};

// Views into `text`, which must outlive the result.
PathNames path_names(const std::string& text) {
  PathNames out;
  out.absolute = !text.empty() && text.front() == '/';
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view name(text.data() + start, i - start);
    if (!name.empty() && name != ".") out.names.push_back(name);
    start = i + 1;
  }
  return out;
}

// A key of "projects" as compared: without trailing "/" unless that is all.
std::string_view project_key(std::string_view text) {
  while (text.size() > 1 && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void overlay(McpServerTable& table, const Json* holder, McpScope scope) {
  if (holder == nullptr || !holder->is_object()) return;
  const auto servers = holder->find("mcpServers");
  if (servers == holder->end() || !servers->is_object()) return;
  for (const auto& [name, definition] : servers->items())
    table[name] = McpServerEntry{definition, scope};
}

bool any_string_contains(const Json& value, std::string_view a, std::string_view b) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    return text.find(a) != std::string::npos || text.find(b) != std::string::npos;
  }
  if (value.is_array() || value.is_object())
    for (const Json& element : value)
      if (any_string_contains(element, a, b)) return true;
  return false;
}

} // namespace

std::string_view to_string(McpScope scope) {
  switch (scope) {
  case McpScope::Local: return "local";
  case McpScope::User: return "user";
  case McpScope::Project: return "project";
  case McpScope::Plugin: return "plugin";
  }
  return "plugin";
}

ClaudeLocations claude_locations(const std::optional<std::string>& config_dir_variable,
                                 const std::optional<fs::path>& home) {
  ClaudeLocations out;
  out.managed_settings = fs::path(kManagedSettingsFile);
  if (config_dir_variable) {
    out.config_dir = fs::path(*config_dir_variable);
    out.user_file = fs::path(*config_dir_variable) / ".claude.json";
  } else if (home) {
    out.config_dir = *home / ".claude";
    out.user_file = *home / ".claude.json";
  }
  return out;
}

ClaudeLocations claude_locations() {
  const auto home = environment("HOME");
  return claude_locations(environment("CLAUDE_CONFIG_DIR"),
                          home ? std::optional<fs::path>(*home) : std::nullopt);
}

ConfigFileText read_config_file(const fs::path& path) {
  // Non-blocking, so a named pipe in a file's place cannot hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {std::nullopt, std::strerror(errno)};
  }
  ConfigFileText out;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    out.error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    out.error = S_ISDIR(info.st_mode) ? "Is a directory" : "not a regular file";
  } else {
    std::string text;
    std::array<char, 16384> buffer{};
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0) {
        out.text = std::move(text);
        break;
      } else if (errno != EINTR) {
        out.error = std::strerror(errno);
        break;
      }
    }
  }
  ::close(fd);
  return out;
}

McpJsonFile read_mcp_json_file(const fs::path& path) {
  ConfigFileText file = read_config_file(path);
  if (!file.text && !file.error) return {};
  if (file.text && is_valid_utf8(*file.text)) {
    Json value = Json::parse(*file.text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) return {std::move(value), false};
  }
  log::warn(kTarget, "agent: mcp file unreadable file={}", path.string());
  return {std::nullopt, true};
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_names(a.native()) == path_names(b.native());
}

bool path_within(const fs::path& inner, const fs::path& outer) {
  const PathNames in = path_names(inner.native());
  const PathNames out = path_names(outer.native());
  return in.absolute == out.absolute && in.names.size() >= out.names.size() &&
         std::equal(out.names.begin(), out.names.end(), in.names.begin());
}

std::optional<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved;
}

std::optional<fs::path> find_repository_root(const fs::path& folder) {
  fs::path at = canonical_path(folder).value_or(folder);
  while (!at.empty()) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(at / ".git", ec))) return at;
    fs::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  return std::nullopt;
}

const Json* lookup_project_path(const Json& projects, const fs::path& path) {
  std::vector<std::string> candidates;
  if (auto resolved = canonical_path(path)) candidates.push_back(resolved->string());
  candidates.push_back(path.string());

  for (const std::string& candidate : candidates)
    for (const auto& [key, value] : projects.items())
      if (project_key(key) == project_key(candidate)) return &value;

  // Several keys that differ only in letter case leave it open which is meant.
  const Json* hit = nullptr;
  std::string hit_key;
  for (const std::string& candidate : candidates) {
    const std::string wanted = text::unicode_lower(project_key(candidate));
    for (const auto& [key, value] : projects.items()) {
      if (text::unicode_lower(project_key(key)) != wanted) continue;
      if (hit == nullptr) {
        hit = &value;
        hit_key = key;
      } else if (key != hit_key) {
        return nullptr;
      }
    }
  }
  return hit;
}

ProjectEntry find_project_entry(const std::optional<Json>& user_config, const fs::path& folder) {
  ProjectEntry out;
  if (!user_config || !user_config->is_object()) return out;
  const auto projects = user_config->find("projects");
  if (projects == user_config->end() || !projects->is_object()) return out;

  const Json* own = lookup_project_path(*projects, folder);
  const auto root = find_repository_root(folder);
  const Json* of_root = root ? lookup_project_path(*projects, *root) : nullptr;
  out.entry = root ? of_root : own;
  out.has_entry = own != nullptr || of_root != nullptr;
  const auto trusts = [](const Json* entry) {
    if (entry == nullptr || !entry->is_object()) return false;
    const auto accepted = entry->find("hasTrustDialogAccepted");
    return accepted != entry->end() && accepted->is_boolean() && accepted->get<bool>();
  };
  out.trusted = trusts(own) || trusts(of_root);
  return out;
}

McpServerTable merge_mcp_servers(const ClaudeMcpSnapshot& snapshot, const ProjectEntry& project) {
  McpServerTable table;
  for (const auto& [name, definition] : snapshot.plugin_servers)
    table.emplace(name, McpServerEntry{definition, McpScope::Plugin});
  overlay(table, snapshot.project_mcp ? &*snapshot.project_mcp : nullptr, McpScope::Project);
  overlay(table, snapshot.user_config ? &*snapshot.user_config : nullptr, McpScope::User);
  overlay(table, project.entry, McpScope::Local);
  return table;
}

const McpServerEntry* mcp_server_lookup(const McpServerTable& table, std::string_view name) {
  const auto found = table.find(std::string(name));
  return found == table.end() ? nullptr : &found->second;
}

std::string canonical_json_text(const Json& value) {
  // `Json` keeps object members in byte order of their names, and its compact
  // form has no white space, so its dump is already the canonical text.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string mcp_definition_fingerprint(const Json* definition) {
  if (definition == nullptr) return {};
  return sha256_hex(canonical_json_text(*definition));
}

bool needs_plugin_settings(const Json& definition) {
  return any_string_contains(definition, "${CLAUDE_PLUGIN_", "${user_config.");
}

std::vector<std::pair<std::string, Json>> approved_mcp_servers(const McpServerTable& table,
                                                               const McpAllowed& decisions) {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& [name, entry] : table) {
    const auto decision = decisions.find(name);
    if (decision == decisions.end() || !decision->second.second) continue;
    if (decision->second.first != mcp_definition_fingerprint(&entry.definition)) continue;
    if (entry.scope == McpScope::Plugin && needs_plugin_settings(entry.definition)) {
      log::warn(kTarget, "agent: mcp refused server={} reason=plugin_settings", name);
      continue;
    }
    out.emplace_back(name, entry.definition);
  }
  return out;
}

} // namespace vorma::app::llm::claude_cli
