// The system prompt handed to a command-line agent as a file: written byte for
// byte into a private folder that is deleted when the prompt file is released,
// and the placeholder in the agent's arguments that names it.
//
//   VORMA_ASSIGN_OR_RETURN(auto prompt, write_prompt_file(workdir, system_prompt));
//   args = substitute_prompt_file_arg(args, prompt.path().string());
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/frame/private_files.h"
#include "vorma-core/error.h"

namespace vorma::app::llm {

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
