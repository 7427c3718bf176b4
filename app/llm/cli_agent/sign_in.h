// The fixed texts of the two command-line agents: their names and sentences,
// the command that signs the user in, and the labels the settings view shows
// for a status.
//
//   CliSignIn shown = cli_sign_in_labels("codex", CliSignInStatus::No);
//   // {No, "Not signed in", "Sign in", "codex login"}
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "app/llm/cli_agent/status.h"

namespace vorma::app::llm {

struct CliHelpTexts {
  std::string_view label; // display name
  std::string_view not_installed;
  std::string_view check_failed;
  std::string_view install_page; // web address of the published install instructions
};

// Only for `claude` and `codex`, compared byte for byte.
std::optional<CliHelpTexts> cli_help_texts(std::string_view command);

struct SignInAction {
  std::span<const std::string_view> args; // after the program
  std::string_view label;                 // button text
  std::string_view display_command;       // the command as the user sees it
  bool uses_key = false;                  // reads an API key from the terminal's environment
};

// The command that signs the user in to `command` from `status`; none when
// the tool is missing or its lookup did not finish, and for other commands.
std::optional<SignInAction> sign_in_action(std::string_view command, CliSignInStatus status);

// What the settings view shows for `command` in `status`.
CliSignIn cli_sign_in_labels(std::string_view command, CliSignInStatus status);

} // namespace vorma::app::llm
