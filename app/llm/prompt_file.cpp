/*
 * Stores a system prompt as a file in its own private folder and puts that file's path into an
 * argument list.
 */
#include "app/llm/prompt_file.h"

namespace vorma::app::llm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPromptFileName = "system-prompt.txt";

} // namespace

Result<PromptFile> write_prompt_file(const fs::path& base, std::string_view prompt) {
  VORMA_ASSIGN_OR_RETURN(auto folder, create_private_folder(base, "vorma-prompt-"));
  fs::path file = folder.path() / kPromptFileName;
  // The local folder object already owns the directory, so an early return from a failed write
  // destroys it and removes the directory.
  VORMA_TRY(write_private_file(file, prompt));
  return PromptFile(std::move(file), std::move(folder));
}

std::vector<std::string> substitute_prompt_file_arg(const std::vector<std::string>& args,
                                                    std::string_view path) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& arg : args)
    out.push_back(arg == kPromptFilePlaceholder ? std::string(path) : arg);
  return out;
}

} // namespace vorma::app::llm
