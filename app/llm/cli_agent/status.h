// Whether a command-line agent (`claude`, `codex`) can be used, asked afresh at
// every call: is it installed and which version it is, and is it signed in.
// The checks never fail: every problem maps to a status or a missing version.
// Both block for the tool lookup plus at most 3 seconds per probe, so callers
// run them on the blocking pool.
//
//   CliVersionStatus version = cli_version_status(tools, "claude");
//   if (version.found) show(cli_sign_in_status(tools, "claude"));
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CliToolFinder;
}

namespace vorma::app::llm {

// An agent's usability, in the order of its JSON names.
enum class CliSignInStatus : std::uint8_t {
  Yes,           // "yes": signed in
  No,            // "no": installed, not signed in
  KeyInTerminal, // "keyInTerminal": an API key exists only in the user's terminal
  NotInstalled,  // "notInstalled": the tool was not found
  TimedOut,      // "timedOut": the search for the tool did not finish
  Unknown,       // "unknown": the answer was unreadable or missing
};

// "yes", "no", "keyInTerminal", "notInstalled", "timedOut", "unknown".
std::string_view json_name(CliSignInStatus status);
// "Yes", "No", "KeyInTerminal", "NotInstalled", "TimedOut", "Unknown".
std::string_view log_name(CliSignInStatus status);
// Reads a JSON name, exactly; anything else is refused with the list of names.
Result<CliSignInStatus> parse_cli_sign_in_status(std::string_view name);

// What the settings view shows for one agent.
struct CliSignIn {
  CliSignInStatus state = CliSignInStatus::Unknown;
  std::optional<std::string> label;  // the status sentence
  std::optional<std::string> action; // the button text
  std::string command;               // the command line a fix runs, or the install page
};

// {"state", "label", "action", "command"}; absent texts are null.
OrderedJson to_json(const CliSignIn& sign_in);

struct CliVersionStatus {
  bool found = false;
  std::optional<std::string> version;
  bool lookup_timed_out = false;  // only with `found` false
  bool version_timed_out = false; // found, but "--version" did not finish in time
};

// How an agent's API key is available. Only the application's own environment
// is read here, so `OnlyInTerminal` is never produced.
enum class KeyPresence { InEnvironment, OnlyInTerminal, Absent };

// Looks the tool up and asks it "--version" (3 seconds unless told). A found tool whose
// probe fails is still found, without a version. Logs nothing.
CliVersionStatus cli_version_status(CliToolFinder& tools, std::string_view command,
                                    std::chrono::milliseconds limit = std::chrono::seconds(3));

// Looks the tool up and runs its own status command (3 seconds), byte-exact
// names `claude` and `codex` only; gives the labels for the status found.
// A probe that hangs or cannot start gives `Unknown`.
CliSignIn cli_sign_in_status(CliToolFinder& tools, std::string_view command);

// ANTHROPIC_API_KEY (Claude Code) or OPENAI_API_KEY (Codex), set and non-empty
// in this process's environment.
KeyPresence api_key_in_env(bool for_claude);

// Whether Claude Code authenticates another way: one of its provider or token
// variables set and non-empty, or an "apiKeyHelper" key in "settings.json" of
// its configuration folder.
bool claude_other_auth(const std::optional<std::filesystem::path>& config_dir);

// The status that Claude Code's "auth status" answer gives.
CliSignInStatus classify_claude_auth(std::uint32_t exit_code, std::string_view output,
                                     bool other_auth, KeyPresence key);

// The status that Codex's "login status" gives, from its standard error.
CliSignInStatus classify_codex_auth(std::uint32_t exit_code, std::string_view error_output,
                                    KeyPresence key);

} // namespace vorma::app::llm
