// The word lists that decide a program word's fate: programs that run other
// programs, and the builtin and reserved words of the common shells.
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::agent_window::internal {

// `lower` without its executable extensions (".bat" … ".wsh", each tried in
// turn and taken off as often as it ends the text).
std::string strip_executable_extensions(std::string_view lower);

// A wrapper name itself, or one followed by a digit, '-', '.' or '_' (a
// version or a suffix: "python3", "node-dev"); not one followed by a letter.
bool is_wrapper_program(std::string_view stem);

// A bash or zsh builtin or reserved word, a zsh module builtin or a fish keyword.
bool is_shell_builtin(std::string_view stem);

} // namespace vorma::app::agent_window::internal
