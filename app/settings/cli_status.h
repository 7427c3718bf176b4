// The settings view's commands for the command-line agents: checking whether
// Claude Code or Codex is installed and signed in, and the one next step that
// puts either right (its install page in the browser, or a console window that
// runs its sign-in command). Bodies take the tool lookup from the application
// state and the opener from the application handle.
//
//   {"settings_check_claude_cli", 4, CommandMode::Async, settings_check_claude_cli_command},
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/llm/cli_agent/status.h"

namespace vorma::shell {
class Opener;
}

namespace vorma::app {
class CliToolFinder;
}

namespace vorma::app::settings {

enum class SummaryReadiness : std::uint8_t; // onboarding_summaries.h

// One agent as the settings view shows it.
struct CliToolCheck {
  llm::CliVersionStatus version;
  llm::CliSignIn sign_in;
};

// {"available", "version", "signIn": {"state", "label", "action", "command"}}.
OrderedJson to_json(const CliToolCheck& check);

// The version check, then the sign-in check only for a tool that was found;
// a missing tool shows as `NotInstalled`, an unfinished lookup as `TimedOut`.
// Blocks for the lookup and the probes.
CliToolCheck check_cli_tool(CliToolFinder& tools, std::string_view command);

// Whether `command` (`claude` or `codex`) can write summaries: its version
// check (`version_limit`; missing gives `NotInstalled`, unfinished
// `TimedOut`), then for an installed agent its sign-in check (3 seconds of
// its own). Blocks for the lookup and the probes.
SummaryReadiness cli_readiness(CliToolFinder& tools, std::string_view command,
                               std::chrono::milliseconds version_limit = std::chrono::seconds(3));

enum class CliFixError { NoSignInCommand, NotInstalled, WindowDidNotOpen };

// The fix command's sentences, naming the tool by its label (another command
// by its own name).
std::string cli_fix_error_text(CliFixError kind, std::string_view command);

// Opens what fixes `command` (exactly `claude` or `codex`) in `state`: the
// install page through `opener` for `NotInstalled`, else a console window
// that runs the tool's sign-in command. Does not wait for the user. Blocks for
// the lookup.
Status open_cli_fix(CliToolFinder& tools, shell::Opener* opener, std::string_view command,
                    llm::CliSignInStatus state);

// No arguments; the check of `claude` or `codex`.
CommandResult settings_check_claude_cli_command(CommandContext& call);
CommandResult settings_check_codex_cli_command(CommandContext& call);
// {bin, state}: `open_cli_fix`; answers null, or fails with a sentence for the user.
CommandResult settings_open_cli_fix_command(CommandContext& call);

} // namespace vorma::app::settings
