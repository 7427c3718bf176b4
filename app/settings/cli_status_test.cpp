/*
 * Runs the settings commands through the real dispatcher against shell scripts that play `claude`,
 * `codex` and the terminal emulator, all placed in one folder at the front of PATH. The fixture
 * hands the tool finder and a recording opener to the application, so a test can compare the whole
 * answer, the log lines, the opened pages and the arguments each script received. The rest of the
 * machine's PATH stays in use, so a test whose result a really installed tool or terminal would
 * change skips itself. The error sentences are also checked directly, without the fixture.
 */
#include "app/settings/cli_status.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli_path/search_path.h"
#include "app/commands/dispatch.h"
#include "app/commands/testing/answers.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "platform/process/spawn.h"
#include "platform/process/testing/process_probe.h"
#include "platform/shell/opener.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::settings {
namespace {

using llm::testing::ScopedEnv;
using llm::testing::StandInTools;
using llm::testing::tool_script;

constexpr const char* kClaudeInstallPage = "https://docs.anthropic.com/en/docs/claude-code/setup";

// Stands in for the browser. Commands answer through `Answers::wait_for`, so `open_url` may run on
// another thread than the test, hence the lock around the list.
class RecordingOpener final : public shell::Opener {
public:
  Status reveal_folder(const std::filesystem::path&) override { return fail("not here"); }
  Status open_url(const std::string& url) override {
    std::lock_guard lock(mutex);
    // Recorded before the refusal is decided, so a refused page still counts as one that was asked
    // for.
    opened.push_back(url);
    if (refuse) return fail("no browser");
    return {};
  }
  std::mutex mutex;
  std::vector<std::string> opened;
  // Makes `open_url` fail with "no browser", the text that the log line about the page must then
  // end with.
  bool refuse = false;
};

// A stand-in terminal emulator: records its arguments, its pid and its session.
constexpr const char* kTerminalScript = R"(#!/bin/sh
echo "$@" > "$0.args"
echo "$PATH" > "$0.path"
cut -d' ' -f6 /proc/$$/stat > "$0.session"
echo $$ > "$0.pid"
)";

// Member order matters here: `tools_` comes first because PATH is built from its folder, the
// environment is changed before the runtime and the state exist, and `app_` is built from `shell_`
// and `runtime_`. The constructor body then runs with all of them ready.
class CliStatusCommands : public ::testing::Test {
protected:
  CliStatusCommands() {
    // The finder comes from `tools_`, which is how `tools_.lookups()` can tell a test how often a
    // command searched for a tool.
    state_->cli_tools = tools_.shared_finder();
    app_.register_state(state_);
    app_.manage<shell::Opener>(opener_);
  }

  // Sends one command and blocks until its answer arrives. The collector is local to the call, so
  // each call waits for exactly one answer and reads it at index 0.
  app::testing::Answers::Answer call(const std::string& name, Json args = Json::object()) {
    app::testing::Answers answers;
    EXPECT_TRUE(dispatch_command(app_, answers.call(name, std::move(args))));
    EXPECT_TRUE(answers.wait_for(1));
    return answers.at(0);
  }
  // For commands expected to fail. A value that is not text is returned as its JSON dump, so a
  // mismatch still prints something readable.
  std::string error_of(const std::string& name, Json args) {
    const auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << answer.value;
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  // The stand-in terminal is the one the window's search path finds; false
  // where the machine's own search path names a real one first.
  bool stand_in_terminal_first() {
    // Writing the script is a lasting side effect: a test that gets true can go straight on to
    // open a window.
    tools_.write("x-terminal-emulator", kTerminalScript);
    const auto window_path = find_on_path((tools_.bin() / "claude").string(), registry_path());
    const auto found = process::find_on_path("x-terminal-emulator", window_path.value_or(""));
    // Compares full paths, because an emulator of the same name in an earlier folder would also be
    // found but would record nothing.
    return found == (tools_.bin() / "x-terminal-emulator").string();
  }
  // The command does not wait for the terminal, so its files appear some time after the answer.
  // The script writes its pid file last; once that exists, the files written before it are
  // complete. The final newline is dropped, so "4242\n" is returned as "4242".
  std::string terminal_file(const char* suffix) {
    const auto file = tools_.bin() / (std::string("x-terminal-emulator.") + suffix);
    EXPECT_TRUE(process::testing::eventually([&] {
      return !vorma::testing::read_file(file).empty() &&
             std::filesystem::exists(tools_.bin() / "x-terminal-emulator.pid");
    })) << file;
    std::string text = vorma::testing::read_file(file);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  StandInTools tools_;
  vorma::testing::TempFolder home_{"vorma-cli-home"};
  ScopedEnv home_env_{"HOME", home_.path().c_str()};
  // The scripts' folder goes ahead of the machine's PATH. The rest is kept because the scripts
  // need programs such as `cut`, and that is also why an installed `codex` can still be found when
  // no script replaces it.
  ScopedEnv path_env_{"PATH", (tools_.bin().string() + ":" + std::getenv("PATH")).c_str()};
  // Keys set on the machine running the tests are kept out, so the sign-in answers rest on the
  // scripts alone.
  ScopedEnv anthropic_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv openai_{"OPENAI_API_KEY", nullptr};
  shell::testing::FakeShell shell_;
  Runtime runtime_{1, 1};
  AppHandle app_{shell_, runtime_};
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
};

// The first script body answers the version check and the second the sign-in check. The version
// loses its leading space: " 2.1.3 (Claude Code)" becomes "2.1.3 (Claude Code)". A signed-in tool
// has a null action but still carries its sign-in command.
TEST_F(CliStatusCommands, AnInstalledSignedInClaudeShowsItsVersion) {
  tools_.write("claude", tool_script("echo ' 2.1.3 (Claude Code)'", R"(echo '{"loggedIn":true}')"));
  const auto answer = call("settings_check_claude_cli");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.dump(),
            R"j({"available":true,"version":"2.1.3 (Claude Code)","signIn":{"state":"yes",)j"
            R"("label":"Signed in","action":null,"command":"claude auth login"}})");
  // The log of calls fixes the order too: version first, then sign-in, one call each.
  EXPECT_EQ(tools_.calls("claude"), "--version\nauth status\n");
}

TEST_F(CliStatusCommands, AMissingToolIsNotAskedAboutItsSignIn) {
  if (tools_.installed_on_machine("codex")) GTEST_SKIP() << "codex is installed on this machine";
  const auto answer = call("settings_check_codex_cli");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.dump(),
            R"({"available":false,"version":null,"signIn":{"state":"notInstalled",)"
            R"("label":"Codex's command-line tool is not installed","action":"How to install",)"
            R"("command":"https://github.com/openai/codex#installing-and-running-codex-cli"}})");
  EXPECT_EQ(tools_.lookups(), 1); // the version check's alone
}

// Being available depends on the lookup, not on the version call succeeding: the script exits with
// 1, the version is null, and the sign-in check still runs. Its message on stderr with exit code 1
// is read as `no`.
TEST_F(CliStatusCommands, AFoundToolWithoutAVersionIsStillAvailable) {
  tools_.write("codex", tool_script("exit 1", "echo 'Not logged in' >&2; exit 1"));
  const auto answer = call("settings_check_codex_cli");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.dump(),
            R"({"available":true,"version":null,"signIn":{"state":"no","label":"Not signed in",)"
            R"("action":"Sign in","command":"codex login"}})");
  EXPECT_EQ(tools_.calls("codex"), "--version\nlogin status\n");
}

// The rows fix the order of the checks. "Codex" with the unknown state `signedOut` fails on the
// name, so the name is matched exactly and before the state is read. With codex missing,
// `timedOut` gives "no sign-in command" while `no` gives "not installed", so the sign-in command
// is chosen before the tool is looked up.
TEST_F(CliStatusCommands, FixRefusalsNameWhatIsWrong) {
  if (tools_.installed_on_machine("codex")) GTEST_SKIP() << "codex is installed on this machine";
  // With claude present, its `timedOut` refusal cannot be caused by a missing tool.
  tools_.write("claude", tool_script("true", "true"));
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {{{"bin", "Codex"}, {"state", "signedOut"}}, "Codex has nothing to open"},
      {{{"bin", "sh"}, {"state", "no"}}, "sh has nothing to open"},
      {{{"state", "no"}}, "command settings_open_cli_fix missing required key bin"},
      {{{"bin", "claude"}, {"state", "signedOut"}},
       "invalid args `state` for command `settings_open_cli_fix`: unknown variant `signedOut`, "
       "expected one of `yes`, `no`, `keyInTerminal`, `notInstalled`, `timedOut`, `unknown`"},
      {{{"bin", "codex"}, {"state", "timedOut"}}, "Codex has no sign-in command"},
      {{{"bin", "claude"}, {"state", "timedOut"}}, "Claude Code has no sign-in command"},
      {{{"bin", "codex"}, {"state", "no"}}, "Codex's command-line tool is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(error_of("settings_open_cli_fix", c.args), c.error);
  }
  EXPECT_TRUE(opener_->opened.empty());
  EXPECT_FALSE(std::filesystem::exists(tools_.bin() / "x-terminal-emulator.args"));
}

// The state sent by the caller decides alone: the page opens and the lookup count stays at 0.
TEST_F(CliStatusCommands, NotInstalledOpensTheInstallPageWithoutALookup) {
  vorma::testing::LogCapture logs;
  const auto answer = call("settings_open_cli_fix", {{"bin", "claude"}, {"state", "notInstalled"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_EQ(opener_->opened, std::vector<std::string>{kClaudeInstallPage});
  EXPECT_TRUE(logs.contains("opening the install page for claude"));
  EXPECT_EQ(tools_.lookups(), 0);

  // The user's sentence leaves out the cause; "no browser" appears only in the log.
  opener_->refuse = true;
  EXPECT_EQ(error_of("settings_open_cli_fix", {{"bin", "claude"}, {"state", "notInstalled"}}),
            "The install page for Claude Code did not open.");
  EXPECT_TRUE(logs.contains("install page for claude did not open: no browser"));
}

// Every listed claude state, even `yes`, leads to the same `auth login`. The emulator receives
// `-e`, then the tool's full path, then the sign-in arguments.
TEST_F(CliStatusCommands, SignInRunsTheToolInATerminalOfItsOwnSession) {
  const auto claude = tools_.write("claude", tool_script("true", "true"));
  const auto codex = tools_.write("codex", tool_script("true", "true"));
  if (!stand_in_terminal_first()) GTEST_SKIP() << "the machine's search path has a terminal first";
  struct Case {
    const char* bin;
    const char* state;
    std::string args;
  };
  const Case cases[] = {
      {"claude", "no", "-e " + claude.string() + " auth login"},
      {"claude", "keyInTerminal", "-e " + claude.string() + " auth login"},
      {"claude", "yes", "-e " + claude.string() + " auth login"},
      {"claude", "unknown", "-e " + claude.string() + " auth login"},
      {"codex", "no", "-e " + codex.string() + " login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bin) + " " + c.state);
    // Files left from the previous row would satisfy `terminal_file` at once and the row would be
    // checked against old output.
    for (const char* suffix : {"args", "path", "session", "pid"})
      std::filesystem::remove(tools_.bin() / (std::string("x-terminal-emulator.") + suffix));
    vorma::testing::LogCapture logs;
    const auto answer = call("settings_open_cli_fix", {{"bin", c.bin}, {"state", c.state}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(terminal_file("args"), c.args);
    // A session id equal to the process's own pid means the terminal leads a new session instead
    // of sharing the caller's.
    EXPECT_EQ(terminal_file("session"), terminal_file("pid"));
    // The colon put in front lets the folder match as the first entry as well, and only at the
    // start of an entry.
    EXPECT_NE((":" + terminal_file("path")).find(":" + tools_.bin().string()), std::string::npos);
    // The log names the tool by its short name, although the terminal is given the full path.
    EXPECT_TRUE(logs.contains(std::string("opening a terminal on `") + c.bin +
                              (std::string(c.bin) == "claude" ? " auth login`" : " login`")));
  }
  // Neither tool itself was started: the terminal runs it.
  EXPECT_EQ(tools_.calls("claude"), "");
  EXPECT_EQ(tools_.calls("codex"), "");
}

// Codex has a different sign-in command for `keyInTerminal`, a pipeline, which is refused on
// Linux. Both scripts are in place, so neither a missing tool nor a missing emulator can explain
// the failure. The "opening" line is logged before the refusal.
TEST_F(CliStatusCommands, TheKeyPipingSignInIsRefused) {
  tools_.write("codex", tool_script("true", "true"));
  tools_.write("x-terminal-emulator", kTerminalScript);
  vorma::testing::LogCapture logs;
  EXPECT_EQ(error_of("settings_open_cli_fix", {{"bin", "codex"}, {"state", "keyInTerminal"}}),
            "A window to sign in to Codex did not open.");
  EXPECT_TRUE(logs.contains(
      "opening a terminal on `printenv OPENAI_API_KEY | codex login --with-api-key`"));
  EXPECT_TRUE(logs.contains("sign-in window for codex did not open: no key login on Linux"));
  EXPECT_FALSE(std::filesystem::exists(tools_.bin() / "x-terminal-emulator.args"));
}

TEST_F(CliStatusCommands, NoTerminalEmulatorIsAWindowThatDidNotOpen) {
  tools_.write("claude", tool_script("true", "true"));
  const auto window_path = find_on_path((tools_.bin() / "claude").string(), registry_path());
  // Searches the same path a window would use; with an emulator there, the command would open a
  // real window.
  if (process::find_on_path("x-terminal-emulator", window_path.value_or("")))
    GTEST_SKIP() << "this machine has a terminal emulator on its search path";
  vorma::testing::LogCapture logs;
  EXPECT_EQ(error_of("settings_open_cli_fix", {{"bin", "claude"}, {"state", "no"}}),
            "A window to sign in to Claude Code did not open.");
  EXPECT_TRUE(logs.contains("sign-in window for claude did not open: Failed to start "
                            "x-terminal-emulator: program not found"));
}

// Known tools appear under their label; `gemini` has none, so it keeps its own name and the
// sentence drops "command-line tool".
TEST(CliFixErrorText, NamesTheToolByItsLabel) {
  EXPECT_EQ(cli_fix_error_text(CliFixError::NoSignInCommand, "codex"),
            "Codex has no sign-in command");
  EXPECT_EQ(cli_fix_error_text(CliFixError::NotInstalled, "claude"),
            "Claude Code's command-line tool is not installed");
  EXPECT_EQ(cli_fix_error_text(CliFixError::NotInstalled, "gemini"), "gemini is not installed");
  EXPECT_EQ(cli_fix_error_text(CliFixError::WindowDidNotOpen, "claude"),
            "A window to sign in to Claude Code did not open.");
}

} // namespace
} // namespace vorma::app::settings
