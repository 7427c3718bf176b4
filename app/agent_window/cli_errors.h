// The user's sentences for a command-line agent run that gave nothing, or
// stopped badly, with the end of what the agent said as the detail (its last
// 400 bytes, trimmed).
//
//   return fail(cli_no_output_error("Claude Code", stderr_text));
//   return fail(cli_stopped_error("Codex", reported, stderr_text, true, 2));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorma::app::agent_window {

// "<label> produced no output: <detail>", or without a detail the advice to
// try the agent in a terminal.
std::string cli_no_output_error(std::string_view label, std::string_view stderr_text);

// "<label> couldn't finish: <detail>", the detail from the agent's own error
// text, else from its standard error; without one, the exit code (when known)
// and the advice to try the agent in a terminal.
std::string cli_stopped_error(std::string_view label, const std::optional<std::string>& error_text,
                              std::string_view stderr_text, bool has_exit_code, int exit_code);

} // namespace vorma::app::agent_window
