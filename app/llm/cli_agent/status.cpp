/*
 * Asks an agent's own command-line tool for its version and its sign-in state. Both checks look
 * the tool up through the finder, run it with a time limit and turn the outcome into a status. For
 * sign-in, the exit code and output go to the agent's classifier together with what the
 * environment and Claude Code's settings say, and `cli_sign_in_labels` then adds the texts. This
 * code keeps no result between calls.
 */
#include "app/llm/cli_agent/status.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <variant>

#include "app/cli_path/find_cli_tool.h"
#include "app/cli_path/search_path.h"
#include "app/llm/cli_agent/probe.h"
#include "app/llm/cli_agent/sign_in.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm {

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::cli_agent";
// Bounds the sign-in probe only; the version probe takes its limit from the caller.
constexpr std::chrono::seconds kCheckLimit{3};

struct StatusNames {
  CliSignInStatus status;
  std::string_view json;
  std::string_view log;
};
// The name lookups search this table by status and the parser searches it by JSON name. A status
// without a row would be written and logged as unknown.
constexpr std::array<StatusNames, 6> kNames{{
    {CliSignInStatus::Yes, "yes", "Yes"},
    {CliSignInStatus::No, "no", "No"},
    {CliSignInStatus::KeyInTerminal, "keyInTerminal", "KeyInTerminal"},
    {CliSignInStatus::NotInstalled, "notInstalled", "NotInstalled"},
    {CliSignInStatus::TimedOut, "timedOut", "TimedOut"},
    {CliSignInStatus::Unknown, "unknown", "Unknown"},
}};

// `getenv` gives null for an unset variable, so that test must come before the look at the first
// character. A variable set to nothing counts as unset.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A probe of the found tool with the search path a child of it gets.
process::Command probe_command(const std::filesystem::path& program,
                               std::initializer_list<std::string_view> args) {
  process::Command command{.program = program.string()};
  for (const auto arg : args)
    command.args.emplace_back(arg);
  // Without a path from `find_on_path` no PATH entry is added, and the probe still runs.
  if (auto path = find_on_path(command.program, registry_path()))
    command.env_set.push_back("PATH=" + *path);
  return command;
}

// Claude Code's configuration folder as its status answer names it.
std::optional<std::filesystem::path> claude_config_dir(std::string_view output) {
  // With exceptions off, broken text parses to a discarded value. That is not an object, so it
  // leaves on the next line just as an array does.
  const Json answer = Json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::nullopt;
  const auto folder = answer.find("configDirectory");
  if (folder == answer.end() || !folder->is_string()) return std::nullopt;
  return std::filesystem::path(folder->get<std::string>());
}

// Runs `claude auth status` or `codex login status` and classifies the answer. A finished search
// without a result gives `Unknown` here; callers learn that the tool is missing from `found` in
// `cli_version_status`.
CliSignInStatus probe_sign_in(CliToolFinder& tools, std::string_view command) {
  const bool claude = command == "claude";
  // Tested before the lookup, so another name neither searches nor starts anything.
  if (!claude && command != "codex") return CliSignInStatus::Unknown;
  const CliLookup lookup = tools.find(command);
  if (!lookup.path)
    return lookup.failure == LookupFailure::CheckUnfinished ? CliSignInStatus::TimedOut
                                                            : CliSignInStatus::Unknown;
  const auto probe = claude ? probe_command(*lookup.path, {"auth", "status"})
                            : probe_command(*lookup.path, {"login", "status"});
  const ProbeOutcome outcome = run_cli_probe(probe, kCheckLimit);
  // An outcome other than a finished run has no exit code to classify.
  const auto* done = std::get_if<ProbeFinished>(&outcome);
  if (done == nullptr) {
    log::warn(kTarget, "{} sign-in check did not finish", command);
    return CliSignInStatus::Unknown;
  }
  CliSignInStatus status;
  if (claude) {
    // Claude Code's answer is on standard output. It is used twice: for the configuration folder
    // and for the login flag.
    const std::string output = to_valid_utf8(done->stdout_bytes);
    status =
        classify_claude_auth(done->exit_code, output, claude_other_auth(claude_config_dir(output)),
                             api_key_in_env(true));
  } else {
    // Codex is judged by its standard error, so the same words on standard output do not count.
    status = classify_codex_auth(done->exit_code, to_valid_utf8(done->stderr_bytes),
                                 api_key_in_env(false));
  }
  log::info(kTarget, "{} sign-in check answered {}", command, log_name(status));
  return status;
}

} // namespace

std::string_view json_name(CliSignInStatus status) {
  for (const auto& names : kNames)
    if (names.status == status) return names.json;
  return "unknown";
}

std::string_view log_name(CliSignInStatus status) {
  for (const auto& names : kNames)
    if (names.status == status) return names.log;
  return "Unknown";
}

// Searches the JSON column only, so the log spelling `Yes` is refused. The names in the message
// are written out by hand and have to be kept in step with the table.
Result<CliSignInStatus> parse_cli_sign_in_status(std::string_view name) {
  for (const auto& names : kNames)
    if (names.json == name) return names.status;
  return fail("unknown variant `{}`, expected one of `yes`, `no`, `keyInTerminal`, "
              "`notInstalled`, `timedOut`, `unknown`",
              name);
}

OrderedJson to_json(const CliSignIn& sign_in) {
  OrderedJson out;
  // The order of these assignments is the order of the keys in the output.
  out["state"] = json_name(sign_in.state);
  out["label"] = optional_json(sign_in.label);
  out["action"] = optional_json(sign_in.action);
  out["command"] = sign_in.command;
  return out;
}

CliVersionStatus cli_version_status(CliToolFinder& tools, std::string_view command,
                                    std::chrono::milliseconds limit) {
  const CliLookup lookup = tools.find(command);
  if (!lookup.path)
    return {.found = false,
            .version = std::nullopt,
            .lookup_timed_out = lookup.failure == LookupFailure::CheckUnfinished};
  CliVersionStatus status;
  status.found = true;
  const ProbeOutcome outcome = run_cli_probe(probe_command(*lookup.path, {"--version"}), limit);
  // Tells a probe that ran out of time from one that ended badly: the latter leaves this false and
  // the version empty.
  status.version_timed_out = std::holds_alternative<ProbeOutOfTime>(outcome);
  // A version printed by a failing run is dropped: `2.1.3` with exit code 1 gives none.
  if (const auto* done = std::get_if<ProbeFinished>(&outcome); done && done->exit_code == 0) {
    const std::string text = to_valid_utf8(done->stdout_bytes);
    const std::string_view version = text::unicode_trim(text);
    // The trimmed view is copied into a string of its own before `text` goes away. Output of
    // nothing but spaces leaves the version unset, not empty.
    if (!version.empty()) status.version = std::string(version);
  }
  return status;
}

CliSignIn cli_sign_in_status(CliToolFinder& tools, std::string_view command) {
  return cli_sign_in_labels(command, probe_sign_in(tools, command));
}

KeyPresence api_key_in_env(bool for_claude) {
  return env_set(for_claude ? "ANTHROPIC_API_KEY" : "OPENAI_API_KEY") ? KeyPresence::InEnvironment
                                                                      : KeyPresence::Absent;
}

bool claude_other_auth(const std::optional<std::filesystem::path>& config_dir) {
  // The variables come first, so the settings file is opened only when none of them is set.
  for (const char* name : {"CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
                           "CLAUDE_CODE_USE_FOUNDRY", "ANTHROPIC_AUTH_TOKEN"})
    if (env_set(name)) return true;
  if (!config_dir) return false;
  std::ifstream in(*config_dir / "settings.json", std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  const Json settings = Json::parse(to_valid_utf8(text.str()), nullptr, false);
  // Only the key's presence counts, so even `{"apiKeyHelper":null}` gives true.
  return settings.is_object() && settings.contains("apiKeyHelper");
}

// The exit code and the flag have to agree: 0 with true is `Yes`, 1 with false can be `No`, and a
// contradiction is `Unknown`.
CliSignInStatus classify_claude_auth(std::uint32_t exit_code, std::string_view output,
                                     bool other_auth, KeyPresence key) {
  const Json answer = Json::parse(output, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return CliSignInStatus::Unknown;
  const auto logged_in = answer.find("loggedIn");
  if (logged_in == answer.end() || !logged_in->is_boolean()) return CliSignInStatus::Unknown;
  const bool signed_in = logged_in->get<bool>();
  if (exit_code == 0) return signed_in ? CliSignInStatus::Yes : CliSignInStatus::Unknown;
  if (exit_code != 1) return CliSignInStatus::Unknown;
  const auto provider = answer.find("apiProvider");
  // A missing provider counts as first party. A null, `bedrock` or `FirstParty` counts as another
  // provider.
  const bool other_provider =
      provider != answer.end() && !(provider->is_string() && *provider == "firstParty");
  // The exit code is 1 here. With another way to authenticate the tool may work without its own
  // login, so `No` would claim too much.
  if (other_auth || signed_in || other_provider) return CliSignInStatus::Unknown;
  // A key in the environment still gives `No` for Claude Code, while Codex below counts as signed
  // in with one.
  return key == KeyPresence::OnlyInTerminal ? CliSignInStatus::KeyInTerminal : CliSignInStatus::No;
}

CliSignInStatus classify_codex_auth(std::uint32_t exit_code, std::string_view error_output,
                                    KeyPresence key) {
  if (exit_code == 0) return CliSignInStatus::Yes;
  // Exit code 1 alone does not mean signed out; the text must be there too, in this letter case,
  // anywhere in the output.
  if (exit_code != 1 || error_output.find("Not logged in") == std::string_view::npos)
    return CliSignInStatus::Unknown;
  switch (key) {
  case KeyPresence::InEnvironment: return CliSignInStatus::Yes;
  case KeyPresence::OnlyInTerminal: return CliSignInStatus::KeyInTerminal;
  case KeyPresence::Absent: return CliSignInStatus::No;
  }
  // Reached only by a value outside the enumeration.
  return CliSignInStatus::Unknown;
}

} // namespace vorma::app::llm
