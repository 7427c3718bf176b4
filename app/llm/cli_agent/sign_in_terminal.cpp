#include "app/llm/cli_agent/sign_in_terminal.h"

#include "platform/process/spawn.h"

namespace vorma::app::llm {

namespace {

// Debian's name for the desktop's chosen terminal emulator; "-e" takes the
// rest of the arguments as the program and its arguments.
constexpr std::string_view kTerminal = "x-terminal-emulator";

} // namespace

Status open_sign_in_terminal(const std::filesystem::path& tool,
                             std::span<const std::string_view> args,
                             const std::optional<std::string>& search_path) {
  process::Command command{.program = std::string(kTerminal),
                           .args = {"-e", tool.string()},
                           .stdin_mode = process::Stdio::Null,
                           .stdout_mode = process::Stdio::Null,
                           .stderr_mode = process::Stdio::Null};
  for (const auto arg : args)
    command.args.emplace_back(arg);
  if (search_path) command.env_set.push_back("PATH=" + *search_path);
  VORMA_TRY(process::spawn_detached(command));
  return {};
}

} // namespace vorma::app::llm
