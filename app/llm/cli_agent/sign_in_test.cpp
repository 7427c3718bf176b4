/*
 * Pins, with tables of cases, what each agent command and sign-in status give: the texts for
 * display, the arguments for signing in and the JSON names. The label cases compare whole
 * serialized objects, so key order, nulls and exact wording count. The action cases look only at
 * the arguments and the key flag and start no tool. The name cases go from status to name and
 * back, and check how a wrong name is refused.
 */
#include "app/llm/cli_agent/sign_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorma::app::llm {
namespace {

using S = CliSignInStatus;

// An absent text shows up here as null, so a row can tell it from an empty string.
std::string shown(const CliSignIn& sign_in) { return to_json(sign_in).dump(); }

TEST(CliSignInLabels, EveryStatusOfEveryCommand) {
  struct Case {
    const char* command;
    S status;
    const char* json;
  };
  // Both agents meet all six statuses first, then come names that match neither. For those, a
  // label that would name the product turns null, while the general "Not signed in" stays.
  const Case cases[] = {
      {"claude", S::Yes,
       R"({"state":"yes","label":"Signed in","action":null,"command":"claude auth login"})"},
      {"claude", S::No,
       R"({"state":"no","label":"Not signed in","action":"Sign in","command":"claude auth login"})"},
      {"claude", S::KeyInTerminal,
       R"({"state":"keyInTerminal","label":"API key is only set in your terminal",)"
       R"("action":"Sign in","command":"claude auth login"})"},
      {"claude", S::NotInstalled,
       R"({"state":"notInstalled","label":"Claude Code's command-line tool is not installed",)"
       R"("action":"How to install","command":"https://docs.anthropic.com/en/docs/claude-code/setup"})"},
      {"claude", S::TimedOut,
       R"({"state":"timedOut","label":"Couldn't check whether Claude Code is installed",)"
       R"("action":"Check again","command":""})"},
      {"claude", S::Unknown,
       R"({"state":"unknown","label":null,"action":null,"command":"claude auth login"})"},
      {"codex", S::Yes,
       R"({"state":"yes","label":"Signed in","action":null,"command":"codex login"})"},
      {"codex", S::No,
       R"({"state":"no","label":"Not signed in","action":"Sign in","command":"codex login"})"},
      {"codex", S::KeyInTerminal,
       R"({"state":"keyInTerminal","label":"API key is only set in your terminal",)"
       R"("action":"Sign in with key",)"
       R"("command":"printenv OPENAI_API_KEY | codex login --with-api-key"})"},
      {"codex", S::NotInstalled,
       R"({"state":"notInstalled","label":"Codex's command-line tool is not installed",)"
       R"("action":"How to install",)"
       R"("command":"https://github.com/openai/codex#installing-and-running-codex-cli"})"},
      {"codex", S::TimedOut,
       R"({"state":"timedOut","label":"Couldn't check whether Codex is installed",)"
       R"("action":"Check again","command":""})"},
      {"codex", S::Unknown,
       R"({"state":"unknown","label":null,"action":null,"command":"codex login"})"},
      // Names are compared byte for byte: another command has no texts at all.
      {"Claude", S::No, R"({"state":"no","label":"Not signed in","action":null,"command":""})"},
      {"Claude", S::NotInstalled,
       R"({"state":"notInstalled","label":null,"action":null,"command":""})"},
      {"gemini", S::TimedOut, R"({"state":"timedOut","label":null,"action":null,"command":""})"},
      {"gemini", S::Unknown, R"({"state":"unknown","label":null,"action":null,"command":""})"},
  };
  for (const Case& c : cases) {
    // Names the row, such as "codex keyInTerminal", because a failure below would otherwise point
    // at a line shared by all rows.
    SCOPED_TRACE(std::string(c.command) + " " + std::string(json_name(c.status)));
    EXPECT_EQ(shown(cli_sign_in_labels(c.command, c.status)), c.json);
  }
}

TEST(CliSignInLabels, SignInActionsGiveTheArgumentsAfterTheProgram) {
  struct Case {
    const char* command;
    S status;
    std::vector<std::string_view> args; // empty: no action
    // True only where the key itself is handed over: Codex then gets `--with-api-key`, and the
    // matching label pipes the key in with `printenv`.
    bool uses_key;
  };
  // The arguments reach further than the button: Claude's `Unknown` has a null action text in the
  // label table, yet still gives `auth login` here.
  const Case cases[] = {
      {"claude", S::KeyInTerminal, {"auth", "login"}, false},
      {"claude", S::Unknown, {"auth", "login"}, false},
      {"codex", S::No, {"login"}, false},
      {"codex", S::KeyInTerminal, {"login", "--with-api-key"}, true},
      {"claude", S::NotInstalled, {}, false},
      {"codex", S::TimedOut, {}, false},
      {"CODEX", S::No, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(json_name(c.status)));
    const auto action = sign_in_action(c.command, c.status);
    // Presence is compared first, since a row with no arguments expects no action at all and has
    // nothing more to compare.
    ASSERT_EQ(action.has_value(), !c.args.empty());
    if (!action) continue;
    EXPECT_EQ(std::vector<std::string_view>(action->args.begin(), action->args.end()), c.args);
    EXPECT_EQ(action->uses_key, c.uses_key);
  }
}

TEST(CliSignInStatusNames, ReadOnlyTheExactJsonNames) {
  for (S status : {S::Yes, S::No, S::KeyInTerminal, S::NotInstalled, S::TimedOut, S::Unknown}) {
    // The parser returns the first match, so two statuses sharing one JSON name would fail this
    // round trip.
    auto read = parse_cli_sign_in_status(json_name(status));
    ASSERT_TRUE(read) << json_name(status);
    EXPECT_EQ(*read, status);
  }
  EXPECT_EQ(log_name(S::KeyInTerminal), "KeyInTerminal");
  // Wrong by letter case, by using the log spelling, by being unknown and by being empty. The name
  // is quoted as given, so the empty one leaves two backquotes side by side.
  for (const char* wrong : {"keyinterminal", "Yes", "signedOut", ""}) {
    auto read = parse_cli_sign_in_status(wrong);
    ASSERT_FALSE(read) << wrong;
    EXPECT_EQ(read.error().message,
              "unknown variant `" + std::string(wrong) +
                  "`, expected one of `yes`, `no`, `keyInTerminal`, `notInstalled`, `timedOut`, "
                  "`unknown`");
  }
}

} // namespace
} // namespace vorma::app::llm
