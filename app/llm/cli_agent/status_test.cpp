/*
 * Tests the agent checks on two levels. The classifiers and the environment readers are called
 * directly with tables of inputs, while the version and sign-in checks run shell scripts that take
 * the place of the real tools and record how they were called. The fixtures clear the environment
 * variables that matter before each test, and a test that needs one sets it in its own scope. Two
 * tests deal with time: one with a script that hangs, one with a lookup that does not finish.
 */
#include "app/llm/cli_agent/status.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/llm/cli_agent/testing/stand_in_tools.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

using S = CliSignInStatus;
using testing::ScopedEnv;
using testing::StandInTools;
using testing::tool_script;

constexpr std::string_view kClaudeLogin = "claude auth login";

// The variables the checks read, cleared so that the developer's own
// environment cannot change an answer.
class CliEnvTest : public ::testing::Test {
protected:
  // Null clears a variable, whereas "" would set it to an empty value. GoogleTest builds the
  // fixture anew for each test, so the clearing is repeated every time. A variable newly read by
  // the checks needs a member here too.
  ScopedEnv anthropic_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv openai_{"OPENAI_API_KEY", nullptr};
  ScopedEnv bedrock_{"CLAUDE_CODE_USE_BEDROCK", nullptr};
  ScopedEnv vertex_{"CLAUDE_CODE_USE_VERTEX", nullptr};
  ScopedEnv foundry_{"CLAUDE_CODE_USE_FOUNDRY", nullptr};
  ScopedEnv token_{"ANTHROPIC_AUTH_TOKEN", nullptr};
};

TEST(ClassifyClaudeAuth, ExitCodeLoginFlagProviderAndOtherAuth) {
  struct Case {
    const char* name;
    std::uint32_t exit_code;
    const char* output;
    bool other_auth;
    // Passed in by hand, because `api_key_in_env` does not produce `OnlyInTerminal`.
    KeyPresence key;
    S want;
  };
  const auto absent = KeyPresence::Absent;
  // Read the rows against the plain signed-out one, exit code 1 with `{"loggedIn":false}`, which
  // gives `No`. Provider "bedrock", other auth or exit code 2 turns it into `Unknown`, and a key
  // only in the terminal into `KeyInTerminal`. A null provider is not the same as a missing one:
  // it is present and not first party, so it gives `Unknown`.
  const Case cases[] = {
      {"signed in", 0, R"({"loggedIn":true})", false, absent, S::Yes},
      {"signed in, other auth does not matter", 0, R"({"loggedIn":true})", true, absent, S::Yes},
      {"exit 0 but signed out", 0, R"({"loggedIn":false})", false, absent, S::Unknown},
      {"signed out", 1, R"({"loggedIn":false})", false, absent, S::No},
      {"signed out, first party", 1, R"({"loggedIn":false,"apiProvider":"firstParty"})", false,
       absent, S::No},
      {"signed out, key in environment", 1, R"({"loggedIn":false})", false,
       KeyPresence::InEnvironment, S::No},
      {"signed out, key only in terminal", 1, R"({"loggedIn":false})", false,
       KeyPresence::OnlyInTerminal, S::KeyInTerminal},
      {"another provider", 1, R"({"loggedIn":false,"apiProvider":"bedrock"})", false, absent,
       S::Unknown},
      {"provider in other case", 1, R"({"loggedIn":false,"apiProvider":"FirstParty"})", false,
       absent, S::Unknown},
      {"provider not a string", 1, R"({"loggedIn":false,"apiProvider":null})", false, absent,
       S::Unknown},
      {"other auth", 1, R"({"loggedIn":false})", true, absent, S::Unknown},
      {"exit 1 yet signed in", 1, R"({"loggedIn":true})", false, absent, S::Unknown},
      {"flag missing", 1, R"({"apiProvider":"firstParty"})", false, absent, S::Unknown},
      {"flag not a boolean", 0, R"({"loggedIn":"true"})", false, absent, S::Unknown},
      {"not JSON", 1, "Not logged in", false, absent, S::Unknown},
      {"not an object", 0, "[true]", false, absent, S::Unknown},
      {"empty", 1, "", false, absent, S::Unknown},
      {"other exit code", 2, R"({"loggedIn":false})", false, absent, S::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_claude_auth(c.exit_code, c.output, c.other_auth, c.key), c.want);
  }
}

TEST(ClassifyCodexAuth, ExitCodeAndTheNotLoggedInText) {
  struct Case {
    const char* name;
    std::uint32_t exit_code;
    const char* error_output;
    KeyPresence key;
    S want;
  };
  // The text may stand inside a longer message, as in "Error: Not logged in", but its letter case
  // must match. A key in the environment gives `Yes` here, where the same key leaves Claude Code
  // at `No`.
  const Case cases[] = {
      {"signed in", 0, "", KeyPresence::Absent, S::Yes},
      {"signed out", 1, "Error: Not logged in\n", KeyPresence::Absent, S::No},
      {"signed out, key in environment", 1, "Not logged in", KeyPresence::InEnvironment, S::Yes},
      {"signed out, key in terminal", 1, "Not logged in", KeyPresence::OnlyInTerminal,
       S::KeyInTerminal},
      {"other case", 1, "not logged in", KeyPresence::Absent, S::Unknown},
      {"exit 1 other text", 1, "boom", KeyPresence::Absent, S::Unknown},
      {"other exit code", 2, "Not logged in", KeyPresence::Absent, S::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_codex_auth(c.exit_code, c.error_output, c.key), c.want);
  }
}

// Adds a temporary configuration folder to the cleared environment, a new one for each test.
class ClaudeOtherAuth : public CliEnvTest {
protected:
  vorma::testing::TempFolder config_{"vorma-claude-config"};
};

TEST_F(ClaudeOtherAuth, ProviderVariablesCountOnlyWhenNonEmpty) {
  // The baseline: with all variables cleared and no folder, nothing is left that could give true.
  EXPECT_FALSE(claude_other_auth(std::nullopt));
  for (const char* name : {"CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX",
                           "CLAUDE_CODE_USE_FOUNDRY", "ANTHROPIC_AUTH_TOKEN"}) {
    SCOPED_TRACE(name);
    {
      // The inner scope ends this empty value before the same variable is set again below, so the
      // two overrides do not overlap.
      ScopedEnv empty(name, "");
      EXPECT_FALSE(claude_other_auth(std::nullopt));
    }
    // The "1" is just some non-empty text; the check does not interpret it.
    ScopedEnv set(name, "1");
    EXPECT_TRUE(claude_other_auth(std::nullopt));
  }
}

TEST_F(ClaudeOtherAuth, AnApiKeyHelperInTheSettingsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> settings; // none: no file
    bool want;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"helper", R"({"apiKeyHelper":"~/bin/key"})", true},
      {"null helper", R"({"apiKeyHelper":null})", true},
      {"no helper", R"({"model":"opus"})", false},
      {"invalid JSON", R"({"apiKeyHelper":)", false},
      {"not an object", R"(["apiKeyHelper"])", false},
  };
  const auto file = config_.path() / "settings.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without the file of the row before. Removing a file that is not there is no
    // error, so the first row passes through here too.
    std::filesystem::remove(file);
    if (c.settings) vorma::testing::write_file(file, *c.settings);
    EXPECT_EQ(claude_other_auth(config_.path()), c.want);
  }
}

TEST_F(CliEnvTest, ApiKeyPresenceIsTheToolsOwnVariableSetAndNonEmpty) {
  EXPECT_EQ(api_key_in_env(true), KeyPresence::Absent);
  // Stays in force to the end of the test, so the expectations below still run with Claude Code's
  // variable empty.
  ScopedEnv empty("ANTHROPIC_API_KEY", "");
  EXPECT_EQ(api_key_in_env(true), KeyPresence::Absent);
  // A key for one agent must not count for the other: Claude's answer stays `Absent` while Codex's
  // becomes `InEnvironment`.
  ScopedEnv openai("OPENAI_API_KEY", "sk-test");
  EXPECT_EQ(api_key_in_env(true), KeyPresence::Absent);
  EXPECT_EQ(api_key_in_env(false), KeyPresence::InEnvironment);
}

class CliChecks : public CliEnvTest {
protected:
  StandInTools tools_;
};

TEST_F(CliChecks, VersionIsTheTrimmedOutputOfASuccessfulRun) {
  struct Case {
    const char* name;
    // Shell text that the script runs when asked for `--version`.
    const char* on_version;
    std::optional<std::string> want;
  };
  // The octal bytes in the second row are the UTF-8 forms of U+00A0 and U+2003, so trimming has to
  // know more than ASCII spaces. In the third row the byte 0xFF is not valid UTF-8 and comes back
  // as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"spaced and ended", R"(printf '  2.1.3 (Claude Code)\n')", "2.1.3 (Claude Code)"},
      {"Unicode spaces", R"(printf '\302\2402.1.3\342\200\203\n')", "2.1.3"},
      {"invalid UTF-8", R"(printf '2.1\377')", "2.1\xEF\xBF\xBD"},
      {"nothing printed", "true", std::nullopt},
      {"exit code 1", "echo 2.1.3; exit 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script's status branch exits with 9, so asking the wrong question would give no version
    // and fail the rows that want one.
    tools_.write("claude", tool_script(c.on_version, "exit 9"));
    const CliVersionStatus status = cli_version_status(tools_.finder(), "claude");
    EXPECT_TRUE(status.found);
    EXPECT_FALSE(status.lookup_timed_out);
    EXPECT_EQ(status.version, c.want);
  }
  // Five rows and five lines: every check starts the tool once, and no answer is reused for the
  // next row.
  EXPECT_EQ(tools_.calls("claude"), "--version\n--version\n--version\n--version\n--version\n");
}

TEST_F(CliChecks, AToolThatIsNotFoundHasNoVersion) {
  if (tools_.installed_on_machine("codex")) GTEST_SKIP() << "codex is installed on this machine";
  const CliVersionStatus status = cli_version_status(tools_.finder(), "codex");
  EXPECT_FALSE(status.found);
  // This search finished without a result, which must stay distinct from one that ran out of time.
  EXPECT_FALSE(status.lookup_timed_out);
  EXPECT_EQ(status.version, std::nullopt);
}

TEST_F(CliChecks, SignInAsksEachToolItsOwnStatusCommand) {
  struct Case {
    const char* name;
    const char* command;
    const char* on_status;
    const char* api_key; // OPENAI_API_KEY, or null
    S want;
    const char* calls;
  };
  // The last row prints the right words on the wrong stream: Codex is judged by standard error
  // alone, so the result is `Unknown`.
  const Case cases[] = {
      {"claude signed in", "claude", R"(echo '{"loggedIn":true}')", nullptr, S::Yes,
       "auth status\n"},
      {"claude signed out", "claude", R"(echo '{"loggedIn":false}'; exit 1)", nullptr, S::No,
       "auth status\n"},
      {"claude prints text", "claude", "echo 'Not logged in'; exit 1", nullptr, S::Unknown,
       "auth status\n"},
      {"codex signed out", "codex", "echo 'Not logged in' >&2; exit 1", nullptr, S::No,
       "login status\n"},
      {"codex with a key", "codex", "echo 'Not logged in' >&2; exit 1", "sk-test", S::Yes,
       "login status\n"},
      {"codex text on stdout only", "codex", "echo 'Not logged in'; exit 1", nullptr, S::Unknown,
       "login status\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv key("OPENAI_API_KEY", c.api_key);
    // Calls pile up in this record from run to run, so it is removed to let each row see only its
    // own call.
    std::filesystem::remove(tools_.bin() / (std::string(c.command) + ".calls"));
    tools_.write(c.command, tool_script("exit 9", c.on_status));
    EXPECT_EQ(cli_sign_in_status(tools_.finder(), c.command).state, c.want);
    EXPECT_EQ(tools_.calls(c.command), c.calls);
  }
}

TEST_F(CliChecks, SignedOutClaudeShowsTheSignInButtonAndLogsItsAnswer) {
  // Inside the script `$0` is its own path, so the search path it received is written beside it as
  // `claude.path` and can be read back below.
  tools_.write(
      "claude",
      tool_script("exit 9", R"(echo "$PATH" > "$0.path"; echo '{"loggedIn":false}'; exit 1)"));
  // Has to exist before the check runs, since the log line is written during it.
  vorma::testing::LogCapture logs;
  const CliSignIn sign_in = cli_sign_in_status(tools_.finder(), "claude");
  EXPECT_EQ(sign_in.state, S::No);
  EXPECT_EQ(sign_in.label, "Not signed in");
  EXPECT_EQ(sign_in.action, "Sign in");
  EXPECT_EQ(sign_in.command, kClaudeLogin);
  EXPECT_TRUE(logs.contains("claude sign-in check answered No"));
  // The child's search path holds the tool's own folder.
  const std::string path = vorma::testing::read_file(tools_.bin() / "claude.path");
  // The colon put before both texts makes the match start at an entry: `/tmp/a` is found in
  // `/tmp/a:/usr` but not in `/x/tmp/a:/usr`.
  EXPECT_NE((":" + path).find(":" + tools_.bin().string()), std::string::npos) << path;
}

TEST_F(CliChecks, ClaudesConfigurationFolderCanHoldAnotherSignIn) {
  vorma::testing::TempFolder config("vorma-claude-config");
  vorma::testing::write_file(config.path() / "settings.json", R"({"apiKeyHelper":null})");
  // The folder reaches the check only through this answer: `configDirectory` names it, and the
  // check then opens `settings.json` there.
  tools_.write("claude",
               tool_script("exit 9", "printf '{\"loggedIn\":false,\"configDirectory\":\"" +
                                         config.path().string() + "\"}'; exit 1"));
  EXPECT_EQ(cli_sign_in_status(tools_.finder(), "claude").state, S::Unknown);
  // Now a provider variable takes the place of the settings file, so the same `Unknown` has a
  // different cause.
  ScopedEnv vertex("CLAUDE_CODE_USE_VERTEX", "1");
  std::filesystem::remove(config.path() / "settings.json");
  EXPECT_EQ(cli_sign_in_status(tools_.finder(), "claude").state, S::Unknown);
}

TEST_F(CliChecks, OtherCommandsAndMissingToolsStartNothing) {
  if (tools_.installed_on_machine("codex")) GTEST_SKIP() << "codex is installed on this machine";
  // This tool exists and would answer that it is signed in, so `Unknown` with an empty call record
  // shows that the name was turned down before anything started.
  tools_.write("Claude", tool_script("exit 9", R"(echo '{"loggedIn":true}')"));
  const CliSignIn other = cli_sign_in_status(tools_.finder(), "Claude");
  EXPECT_EQ(to_json(other).dump(),
            R"({"state":"unknown","label":null,"action":null,"command":""})");
  EXPECT_EQ(tools_.calls("Claude"), "");
  EXPECT_EQ(cli_sign_in_status(tools_.finder(), "codex").state, S::Unknown);
}

TEST_F(CliChecks, AHungStatusCommandIsUnknownAndLeavesNoProcess) {
  // The script notes its own process id and that of a background `sleep`, then waits. The probe
  // must therefore end the whole tree and not just its direct child, and 600 seconds is far beyond
  // its limit of 3.
  tools_.write("claude", tool_script("exit 9", R"(echo $$ > "$0.pid"
sleep 600 &
echo $! > "$0.grandchild"
wait)"));
  vorma::testing::LogCapture logs;
  const CliSignIn sign_in = cli_sign_in_status(tools_.finder(), "claude");
  EXPECT_EQ(sign_in.state, S::Unknown);
  EXPECT_EQ(sign_in.command, kClaudeLogin);
  EXPECT_TRUE(logs.contains("claude sign-in check did not finish"));
  for (const char* file : {"claude.pid", "claude.grandchild"}) {
    const pid_t pid = std::atoi(vorma::testing::read_file(tools_.bin() / file).c_str());
    // `atoi` gives 0 for text without a number, which must not be taken for a process id.
    ASSERT_GT(pid, 0) << file;
    EXPECT_TRUE(process::testing::wait_gone(pid)) << file;
  }
}

// A search-path stage that does not answer until the test ends.
struct StalledSearch {
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  void release() {
    {
      // The flag changes under the lock, so a waiter cannot miss it between testing it and going
      // to sleep. The lock is dropped before the notification, so the woken thread need not wait
      // for it.
      std::lock_guard lock(mutex);
      done = true;
    }
    released.notify_all();
  }
};

TEST_F(CliEnvTest, AnUnfinishedLookupIsTimedOutAndStartsNothing) {
  if (StandInTools().installed_on_machine("codex")) GTEST_SKIP() << "codex is installed here";
  // Shared with the search function, whose copy keeps the mutex and the condition alive for as
  // long as a search still uses them.
  auto stalled = std::make_shared<StalledSearch>();
  vorma::testing::TempFolder home("vorma-stand-in-home");
  // The lookup gives up after 20 milliseconds while the search holds on for up to 10 seconds, so
  // both checks below meet an unfinished lookup. The 10 seconds are a backstop in case the release
  // is not reached.
  CliToolFinder finder(
      {.search_limit = std::chrono::milliseconds(20),
       .search = [stalled](std::string_view) -> std::optional<std::filesystem::path> {
         std::unique_lock lock(stalled->mutex);
         stalled->released.wait_for(lock, std::chrono::seconds(10), [&] { return stalled->done; });
         return std::nullopt;
       },
       .home = home.path()});
  const CliVersionStatus version = cli_version_status(finder, "codex");
  const CliSignIn sign_in = cli_sign_in_status(finder, "codex");
  // Both answers are in by now, and the stalled search can end before the finder goes out of
  // scope.
  stalled->release();
  EXPECT_FALSE(version.found);
  EXPECT_TRUE(version.lookup_timed_out);
  EXPECT_EQ(sign_in.state, S::TimedOut);
  EXPECT_EQ(sign_in.label, "Couldn't check whether Codex is installed");
}

} // namespace
} // namespace vorma::app::llm
