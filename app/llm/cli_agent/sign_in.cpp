/*
 * Maps a tool name and a sign-in status to fixed texts and to the command that signs in.
 * `cli_sign_in_labels` combines the two lookups above it: help texts depend on the name alone, the
 * action on name and status. The constants are views of literals and static arrays, so copies of
 * them handed out stay valid, while the labels are built as strings of their own.
 */
#include "app/llm/cli_agent/sign_in.h"

#include <string>

namespace vorma::app::llm {

namespace {

constexpr CliHelpTexts kClaudeHelp{
    .label = "Claude Code",
    .not_installed = "Claude Code's command-line tool is not installed",
    .check_failed = "Couldn't check whether Claude Code is installed",
    .install_page = "https://docs.anthropic.com/en/docs/claude-code/setup",
};
constexpr CliHelpTexts kCodexHelp{
    .label = "Codex",
    .not_installed = "Codex's command-line tool is not installed",
    .check_failed = "Couldn't check whether Codex is installed",
    .install_page = "https://github.com/openai/codex#installing-and-running-codex-cli",
};

// Named arrays because the actions below hold spans over them and need storage that lasts.
constexpr std::string_view kClaudeLoginArgs[] = {"auth", "login"};
constexpr std::string_view kCodexLoginArgs[] = {"login"};
constexpr std::string_view kCodexKeyLoginArgs[] = {"login", "--with-api-key"};

constexpr SignInAction kClaudeLogin{kClaudeLoginArgs, "Sign in", "claude auth login", false};
constexpr SignInAction kCodexLogin{kCodexLoginArgs, "Sign in", "codex login", false};
// The displayed line pipes the key into standard input, but the arguments cover just the `codex`
// part. `uses_key` marks that difference for the caller.
constexpr SignInAction kCodexKeyLogin{kCodexKeyLoginArgs, "Sign in with key",
                                      "printenv OPENAI_API_KEY | codex login --with-api-key", true};

std::optional<std::string> text(std::string_view value) { return std::string(value); }

} // namespace

std::optional<CliHelpTexts> cli_help_texts(std::string_view command) {
  if (command == "claude") return kClaudeHelp;
  if (command == "codex") return kCodexHelp;
  return std::nullopt;
}

std::optional<SignInAction> sign_in_action(std::string_view command, CliSignInStatus status) {
  if (status == CliSignInStatus::NotInstalled || status == CliSignInStatus::TimedOut)
    return std::nullopt;
  if (command == "claude") return kClaudeLogin;
  if (command != "codex") return std::nullopt;
  // The key variant exists for `codex` alone; `claude` with the same status gets its ordinary
  // login above.
  return status == CliSignInStatus::KeyInTerminal ? kCodexKeyLogin : kCodexLogin;
}

CliSignIn cli_sign_in_labels(std::string_view command, CliSignInStatus status) {
  const auto help = cli_help_texts(command);
  const auto action = sign_in_action(command, status);
  CliSignIn shown;
  shown.state = status;
  const std::string action_command = action ? std::string(action->display_command) : "";
  const auto action_label = action ? text(action->label) : std::nullopt;
  switch (status) {
  case CliSignInStatus::Yes:
    shown.label = "Signed in";
    // The command is filled in but no action label is set, unlike in the two cases that follow.
    shown.command = action_command;
    break;
  case CliSignInStatus::No:
    shown.label = "Not signed in";
    shown.action = action_label;
    shown.command = action_command;
    break;
  case CliSignInStatus::KeyInTerminal:
    shown.label = "API key is only set in your terminal";
    shown.action = action_label;
    shown.command = action_command;
    break;
  case CliSignInStatus::NotInstalled:
    // An unknown tool name has no help texts, so the result carries the state and no label.
    if (!help) break;
    shown.label = text(help->not_installed);
    shown.action = "How to install";
    // Here the field holds a web address, not a command line; `state` tells the two apart.
    shown.command = std::string(help->install_page);
    break;
  case CliSignInStatus::TimedOut:
    if (!help) break;
    shown.label = text(help->check_failed);
    shown.action = "Check again";
    break;
  case CliSignInStatus::Unknown: shown.command = action_command; break;
  }
  return shown;
}

} // namespace vorma::app::llm
