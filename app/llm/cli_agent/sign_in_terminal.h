// The console window in which the user signs in to a command-line agent: the
// desktop's terminal emulator running the tool's own sign-in command. The
// window is the user's: it is not waited for and may outlive the application.
//
//   auto opened = open_sign_in_terminal("/usr/local/bin/claude", action.args, search_path);
//   if (!opened) log::warn(target, "sign-in window did not open: {}", opened.error().message);
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::llm {

// Starts `x-terminal-emulator -e <tool> <args…>` as an argument vector (no
// shell reads it) in a session of its own, outside every job. `search_path`,
// when given, is the window's PATH, and the terminal emulator is found on it.
// The error is the start's.
Status open_sign_in_terminal(const std::filesystem::path& tool,
                             std::span<const std::string_view> args,
                             const std::optional<std::string>& search_path);

} // namespace vorma::app::llm
