/*
 * Builds the PATH text a tool's child process gets and words the message for a tool that isn't
 * found. registry_path gathers the machine's text from an environment file, the user's from
 * folders under the home and the process's from its environment, and merge_search_paths joins them
 * without duplicates. find_on_path then adds the tool's own folder to the text it is given, or to
 * the process PATH when there is none. Nothing is cached between calls.
 */
#include "app/cli_path/search_path.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include "vorma-core/ascii.h"

namespace vorma::app {

namespace fs = std::filesystem;

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/')
    text.remove_suffix(1);
  return text;
}

// Splits at ':' keeping empty entries.
std::vector<std::string_view> split_path(std::string_view value) {
  // The views point into the caller's text, which must outlive them. An empty text gives one empty
  // entry, and "a::b" gives a, an empty one and b.
  std::vector<std::string_view> entries;
  for (;;) {
    const auto colon = value.find(':');
    entries.push_back(value.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    value.remove_prefix(colon + 1);
  }
}

std::optional<std::string> process_path() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The value of the last PATH line of an environment file (KEY=value lines,
// values optionally quoted, "#" comments), as pam_env reads it.
std::optional<std::string> environment_file_path(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view text = trim_ascii_space(line);
    if (text.starts_with("export ")) text = trim_ascii_space(text.substr(7));
    if (!text.starts_with("PATH=")) continue;
    text.remove_prefix(5);
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
      text = text.substr(1, text.size() - 2);
    found = std::string(text);
  }
  return found;
}

// The user's own bin folders that exist, in the order shells add them.
std::optional<std::string> user_bin_folders(const std::optional<fs::path>& home) {
  if (!home || home->empty()) return std::nullopt;
  std::string joined;
  for (const char* sub : {".local/bin", "bin"}) {
    // With an error code, a folder that can't be examined counts as missing instead of throwing.
    std::error_code ec;
    const fs::path folder = *home / sub;
    if (!fs::is_directory(folder, ec)) continue;
    if (!joined.empty()) joined += ':';
    joined += folder.string();
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

} // namespace

std::optional<std::string> merge_search_paths(const SearchPathSources& sources) {
  // The process text alone isn't enough: an absent result lets find_on_path fall back to the
  // process PATH itself.
  if (!sources.machine && !sources.user) return std::nullopt;
  std::set<std::string, std::less<>> seen;
  std::string merged;
  for (const auto* text : {&sources.machine, &sources.user, &sources.process}) {
    if (!*text) continue;
    for (const auto raw : split_path(**text)) {
      const auto entry = trim_ascii_space(raw);
      if (entry.empty()) continue;
      // "/a/:/b" from the machine and "/a:/c" from the user give "/a/:/b:/c": the second /a
      // matches a key already seen, and the first spelling is the one kept.
      if (!seen.emplace(without_trailing_slashes(entry)).second) continue;
      if (!merged.empty()) merged += ':';
      merged += entry;
    }
  }
  return merged;
}

std::optional<std::string> registry_path(const fs::path& environment_file,
                                         const std::optional<fs::path>& home,
                                         const std::optional<std::string>& process) {
  return merge_search_paths({.machine = environment_file_path(environment_file),
                             .user = user_bin_folders(home),
                             .process = process});
}

std::optional<std::string> registry_path() {
  const char* home = std::getenv("HOME");
  return registry_path("/etc/environment",
                       home != nullptr ? std::optional<fs::path>(home) : std::nullopt,
                       process_path());
}

std::optional<std::string> find_on_path(std::string_view tool_path,
                                        const std::optional<std::string>& path_value) {
  const std::optional<std::string> value = path_value ? path_value : process_path();
  if (!value) return std::nullopt;
  const auto slash = tool_path.rfind('/');
  if (slash == std::string_view::npos) return value;
  // A tool directly under the root has its only slash at 0, where cutting before it would leave an
  // empty folder.
  const std::string_view folder = slash == 0 ? tool_path.substr(0, 1) : tool_path.substr(0, slash);
  // A ':' inside the folder's name would split it into two wrong entries, and PATH has no way to
  // escape it.
  if (folder.find(':') != std::string_view::npos) return value;
  const auto wanted = without_trailing_slashes(folder);
  for (const auto entry : split_path(*value))
    if (without_trailing_slashes(entry) == wanted) return value;
  // Joining with ':' here would put an empty entry first, which shells read as the working folder.
  if (value->empty()) return std::string(folder);
  return *value + ":" + std::string(folder);
}

std::string cli_not_found_error(std::string_view command, std::string_view label,
                                LookupFailure failure) {
  // Only these two commands have their own wording; others get the not-found message even for an
  // unfinished check.
  if (failure == LookupFailure::CheckUnfinished) {
    if (command == "codex") return "Couldn't check whether Codex is installed. Try again.";
    if (command == "claude") return "Couldn't check whether Claude Code is installed. Try again.";
  }
  return std::string(label) + " was not found. Install it, or check that it's on your PATH.";
}

} // namespace vorma::app
