// Which programs a shell command line would start, read from its text alone
// the way a POSIX shell splits it, never expanding, running or opening
// anything. Whatever cannot be judged from the text is refused with a reason,
// and such a command can never be allowed without asking.
//
//   auto lexed = lex_command_line("git status && ls -la 2>&1");
//   if (auto* programs = std::get_if<std::vector<std::string>>(&lexed)) ...  // {"git", "ls"}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorma::app::agent_window {

enum class ConsentRefusal : std::uint8_t { Substitution, Redirect, Path, Wrapper, Unclear };

// "substitution", "redirect", "path", "wrapper", "unclear".
std::string_view json_name(ConsentRefusal refusal);

// The program words, each once, in order of first appearance (never empty),
// or why they cannot be named.
using LexedCommand = std::variant<std::vector<std::string>, ConsentRefusal>;

LexedCommand lex_command_line(std::string_view command_line);

} // namespace vorma::app::agent_window
