/*
 * Reports whether a command-line tool is installed and signed in, and opens what the user needs to
 * put that right. The check commands look up the tool finder in the app state, run
 * `check_cli_tool` through `run_blocking` and return its result as JSON. The fix command validates
 * its arguments and then opens either the install page or a terminal for signing in, depending on
 * the state it is told. Detailed reasons for a failed opening go to the log, while the caller gets
 * a general sentence.
 */
#include "app/settings/cli_status.h"

#include <chrono>
#include <memory>

#include "app/cli_path/find_cli_tool.h"
#include "app/cli_path/search_path.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/llm/cli_agent/sign_in.h"
#include "app/llm/cli_agent/sign_in_terminal.h"
#include "app/settings/onboarding_summaries.h"
#include "platform/shell/opener.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

namespace {

constexpr std::string_view kTarget = "vorma_app::settings::cli_status";

using llm::CliSignInStatus;

// A command without help texts is shown under its own name, so messages can be built for any
// command.
std::string display_name(std::string_view command) {
  const auto help = llm::cli_help_texts(command);
  return std::string(help ? help->label : command);
}

Result<std::shared_ptr<CliToolFinder>> cli_tools(const CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->cli_tools) return fail("The command-line tool lookup is not available");
  // Shared ownership lets the callables below keep the finder for as long as they need it.
  return state->cli_tools;
}

Status open_install_page(shell::Opener* opener, std::string_view command) {
  log::info(kTarget, "opening the install page for {}", command);
  const auto help = llm::cli_help_texts(command);
  // The help texts are tested first, because the last branch dereferences them. All three failures
  // end in the same log line and the same general message.
  const Status opened = !help     ? fail("{} has no install page", command)
                        : !opener ? fail("no opener for web addresses")
                                  : opener->open_url(std::string(help->install_page));
  if (opened) return {};
  log::warn(kTarget, "install page for {} did not open: {}", command, opened.error().message);
  return fail("The install page for {} did not open.", display_name(command));
}

Status open_sign_in_window(CliToolFinder& tools, std::string_view command, CliSignInStatus state) {
  // Settled before the lookup: without a sign-in action for this command and state, it does not
  // matter where the tool is.
  const auto action = llm::sign_in_action(command, state);
  if (!action) return fail(cli_fix_error_text(CliFixError::NoSignInCommand, command));
  const CliLookup lookup = tools.find(command);
  // A relative path is treated like a missing tool, so the terminal is only ever given an absolute
  // one.
  if (!lookup.path || !lookup.path->is_absolute())
    return fail(cli_fix_error_text(CliFixError::NotInstalled, command));
  log::info(kTarget, "opening a terminal on `{}`", action->display_command);
  const auto search_path = find_on_path(lookup.path->string(), registry_path());
  // Piping a key from the terminal's environment would need a shell line.
  const Status opened = action->uses_key
                            ? fail("no key login on Linux")
                            : llm::open_sign_in_terminal(*lookup.path, action->args, search_path);
  if (opened) return {};
  log::warn(kTarget, "sign-in window for {} did not open: {}", command, opened.error().message);
  return fail(cli_fix_error_text(CliFixError::WindowDidNotOpen, command));
}

// The switch has no default, so a compiler can warn about a state without a case. The return after
// it covers a value outside the enumeration and rates it as unverified.
SummaryReadiness readiness_of(CliSignInStatus state) {
  switch (state) {
  case CliSignInStatus::Yes: return SummaryReadiness::Ready;
  case CliSignInStatus::No: return SummaryReadiness::SignedOut;
  case CliSignInStatus::KeyInTerminal: return SummaryReadiness::KeyInTerminal;
  case CliSignInStatus::NotInstalled: return SummaryReadiness::NotInstalled;
  case CliSignInStatus::TimedOut: return SummaryReadiness::TimedOut;
  case CliSignInStatus::Unknown: return SummaryReadiness::Unverified;
  }
  return SummaryReadiness::Unverified;
}

CommandResult check_command(CommandContext& call, std::string command) {
  VORMA_ASSIGN_OR_RETURN(auto tools, cli_tools(call));
  VORMA_ASSIGN_OR_RETURN(const CliToolCheck check,
                         run_blocking<CliToolCheck>(call.app(), [tools, command] {
                           return Result<CliToolCheck>(check_cli_tool(*tools, command));
                         }));
  return to_json(check);
}

} // namespace

OrderedJson to_json(const CliToolCheck& check) {
  OrderedJson out;
  out["available"] = check.version.found;
  out["version"] = optional_json(check.version.version);
  out["signIn"] = llm::to_json(check.sign_in);
  return out;
}

// The tool is asked about its sign-in only once it has been found. Otherwise the labels are made
// from the lookup alone, which keeps a lookup that ran out of time apart from a tool that is not
// there. A version call that timed out does not matter here, unlike in `cli_readiness`.
CliToolCheck check_cli_tool(CliToolFinder& tools, std::string_view command) {
  CliToolCheck check{.version = llm::cli_version_status(tools, command), .sign_in = {}};
  if (check.version.found)
    check.sign_in = llm::cli_sign_in_status(tools, command);
  else
    check.sign_in = llm::cli_sign_in_labels(command, check.version.lookup_timed_out
                                                         ? CliSignInStatus::TimedOut
                                                         : CliSignInStatus::NotInstalled);
  return check;
}

SummaryReadiness cli_readiness(CliToolFinder& tools, std::string_view command,
                               std::chrono::milliseconds version_limit) {
  // A tool that only fails to print a version is still installed, but one
  // that hangs cannot be rated at all.
  const llm::CliVersionStatus version = llm::cli_version_status(tools, command, version_limit);
  // Must come first: the version fields say something about the tool only when it was found.
  if (!version.found)
    return version.lookup_timed_out ? SummaryReadiness::TimedOut : SummaryReadiness::NotInstalled;
  if (version.version_timed_out) {
    log::warn(kTarget, "{} version check did not finish", command);
    return SummaryReadiness::TimedOut;
  }
  // `version_limit` applies to the version check alone; this call is not given it.
  return readiness_of(llm::cli_sign_in_status(tools, command).state);
}

std::string cli_fix_error_text(CliFixError kind, std::string_view command) {
  const std::string name = display_name(command);
  switch (kind) {
  case CliFixError::NoSignInCommand: return name + " has no sign-in command";
  case CliFixError::NotInstalled: {
    const auto help = llm::cli_help_texts(command);
    // The tool's own text is preferred; the plain sentence serves commands without help texts.
    return help ? std::string(help->not_installed) : name + " is not installed";
  }
  case CliFixError::WindowDidNotOpen: return "A window to sign in to " + name + " did not open.";
  }
  return name;
}

Status open_cli_fix(CliToolFinder& tools, shell::Opener* opener, std::string_view command,
                    CliSignInStatus state) {
  // `opener` is needed on this path only, and a null one ends in the install page error. Every
  // other state goes to the sign-in window, which refuses states that have no action.
  if (state == CliSignInStatus::NotInstalled) return open_install_page(opener, command);
  return open_sign_in_window(tools, command, state);
}

CommandResult settings_check_claude_cli_command(CommandContext& call) {
  return check_command(call, "claude");
}

CommandResult settings_check_codex_cli_command(CommandContext& call) {
  return check_command(call, "codex");
}

CommandResult settings_open_cli_fix_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(const std::string bin, call.arg<std::string>("bin"));
  // Checked before anything else, so only these two names reach the lookup, the log and the
  // terminal.
  if (bin != "claude" && bin != "codex") return fail("{} has nothing to open", bin);
  VORMA_ASSIGN_OR_RETURN(const std::string state_name, call.arg<std::string>("state"));
  const auto state = llm::parse_cli_sign_in_status(state_name);
  if (!state)
    return fail("invalid args `state` for command `{}`: {}", call.command(), state.error().message);
  VORMA_ASSIGN_OR_RETURN(auto tools, cli_tools(call));
  auto opener = call.app().managed<shell::Opener>();
  // The state is copied into the callable as a plain value. `opener` may hold nothing, which
  // `open_install_page` answers with an error.
  VORMA_TRY(run_blocking(call.app(), [tools, opener, bin, status = *state] {
    return open_cli_fix(*tools, opener.get(), bin, status);
  }));
  // Success carries no data, so the reply is a JSON null.
  return OrderedJson(nullptr);
}

} // namespace vorma::app::settings
