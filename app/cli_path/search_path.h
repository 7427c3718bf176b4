// The search path a command-line tool's child gets (read fresh at every start,
// so a tool installed while the application runs is found) and the wording
// when a tool is not found.
//
//   auto path = find_on_path(tool, registry_path());
//   if (path) command.env_set.push_back("PATH=" + *path);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorma::app {

// The three search-path texts merged into a child's PATH, each ":"-separated.
struct SearchPathSources {
  std::optional<std::string> machine; // PATH of /etc/environment
  std::optional<std::string> user;    // the user's own bin folders that exist
  std::optional<std::string> process; // the application's PATH
};

// Machine entries, then user entries, then the process's: trimmed, empty ones
// dropped, and an entry kept only the first time its text without trailing "/"
// appears. Absent when both the machine and the user text are absent.
std::optional<std::string> merge_search_paths(const SearchPathSources& sources);

// The machine's and user's search path as they are now, merged with the
// process's. Reads the files and environment at every call.
std::optional<std::string> registry_path();
// The same from the given machine file and home folder (tests).
std::optional<std::string> registry_path(const std::filesystem::path& environment_file,
                                         const std::optional<std::filesystem::path>& home,
                                         const std::optional<std::string>& process_path);

// The PATH a child started from `tool_path` gets: `path_value` (the process's
// PATH when none) with the tool's folder appended unless an entry already names
// it. Absent only when no value is given and the process has no PATH.
std::optional<std::string> find_on_path(std::string_view tool_path,
                                        const std::optional<std::string>& path_value);

// Why a tool could not be located.
enum class LookupFailure { NotFound, CheckUnfinished };

// The user's message for a tool that could not be located.
std::string cli_not_found_error(std::string_view command, std::string_view label,
                                LookupFailure failure);

} // namespace vorma::app
