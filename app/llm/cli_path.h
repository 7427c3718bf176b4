// Locating the command-line agents and handing them a system prompt: the search
// path a child gets (read fresh at every start, so a tool installed while the
// application runs is found), the not-found wording, and the private prompt file.
//
//   auto path = find_on_path(tool, registry_path());
//   if (path) command.env_set.push_back("PATH=" + *path);
//   VORMA_ASSIGN_OR_RETURN(auto prompt, write_prompt_file(workdir, system_prompt));
//   args = substitute_prompt_file_arg(args, prompt.path().string());
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::llm {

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

// A folder made for this process alone: created exclusively with mode 0700 and
// deleted with everything in it when the value is released. Move-only.
class PrivateFolder {
public:
  PrivateFolder() = default;
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Makes `prefix` followed by six random letters or digits directly inside `base`
// (relative to the working folder when relative), drawing again while the name
// is taken. Parents are not created; the new folder is never a link.
Result<PrivateFolder> create_private_folder(const std::filesystem::path& base,
                                            std::string_view prefix);

// A written system prompt and the private folder that holds it; releasing it
// deletes the folder.
class PromptFile {
public:
  PromptFile(std::filesystem::path path, PrivateFolder folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

private:
  std::filesystem::path path_;
  PrivateFolder folder_;
};

// Writes `bytes` to the new file `file` (mode 0600, created new, no link
// followed); an existing entry of that name is an error.
Status write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Writes `prompt` byte for byte to "system-prompt.txt" (mode 0600, created
// new, no link followed) in a new "vorma-prompt-" folder inside `base`. On
// failure no folder is left behind.
Result<PromptFile> write_prompt_file(const std::filesystem::path& base, std::string_view prompt);

// The whole-argument placeholder that `substitute_prompt_file_arg` replaces.
inline constexpr std::string_view kPromptFilePlaceholder = "{vorma-system-prompt-file}";

// `args` with every argument that is exactly the placeholder replaced by `path`.
std::vector<std::string> substitute_prompt_file_arg(const std::vector<std::string>& args,
                                                    std::string_view path);

} // namespace vorma::app::llm
