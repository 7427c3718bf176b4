/*
 * Checks the exact sentences for runs that gave no output or stopped badly. The table walks the
 * order of fallbacks, from reported error to standard error to exit code, and the last test
 * measures the 400-byte cut through the public functions, since the helper that makes it is
 * private to its source file.
 */
#include "app/agent_window/cli_errors.h"

#include <gtest/gtest.h>

namespace vorma::app::agent_window {
namespace {

TEST(CliNoOutputError, GivesTheTrimmedStandardErrorOrTheAdvice) {
  EXPECT_EQ(cli_no_output_error("Codex", "  \n not signed in \n"),
            "Codex produced no output: not signed in");
  EXPECT_EQ(cli_no_output_error("Codex", " \t\n"),
            "Codex produced no output. Check that it runs from your terminal.");
}

TEST(CliStoppedError, PrefersTheReportedErrorThenStandardErrorThenTheExitCode) {
  struct Case {
    const char* name;
    std::optional<std::string> error;
    std::string stderr_text;
    bool has_code;
    int code;
    std::string expected;
  };
  // Each row takes away one more source of detail; the blank strings show that whitespace alone
  // doesn't count as one.
  const Case cases[] = {
      {"reported error wins", "rate limited", "warning", true, 1,
       "Claude Code couldn't finish: rate limited"},
      {"blank reported error falls to stderr", "  ", " disk full\n", true, 1,
       "Claude Code couldn't finish: disk full"},
      {"no detail, known code", std::nullopt, "", true, 3,
       "Claude Code couldn't finish (exit code 3). Check that it runs from your terminal."},
      {"no detail, no code", std::nullopt, "\n", false, 0,
       "Claude Code couldn't finish (it stopped unexpectedly). Check that it runs from your "
       "terminal."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cli_stopped_error("Claude Code", c.error, c.stderr_text, c.has_code, c.code),
              c.expected)
        << c.name;
}

TEST(CliErrorDetail, KeepsTheLast400BytesFromACharacterBoundary) {
  const std::string tail(399, 'b');
  // 'a' then "é" (2 bytes) then 399 'b': byte 400-from-the-end is the second byte of "é".
  EXPECT_EQ(cli_no_output_error("Codex", "a\xC3\xA9" + tail), "Codex produced no output: " + tail);
  // 2 + 398 bytes make exactly 400, so the cut behind "zz" lands on the first byte of "é" and
  // keeps the character whole.
  const std::string exact = "\xC3\xA9" + std::string(398, 'c');
  EXPECT_EQ(cli_no_output_error("Codex", "zz" + exact), "Codex produced no output: " + exact);
  // Trimming comes before the cut: 505 bytes become 504, and the last 400 are 396 'x' and " end".
  // Cutting first would leave only 395 'x'.
  std::optional<std::string> long_error(std::in_place, 500, 'x');
  *long_error += " end ";
  EXPECT_EQ(cli_stopped_error("Codex", long_error, "", true, 1),
            "Codex couldn't finish: " + std::string(396, 'x') + " end");
}

} // namespace
} // namespace vorma::app::agent_window
