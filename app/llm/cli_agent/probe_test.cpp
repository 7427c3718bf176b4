/*
 * Runs real `/bin/sh` scripts through the probe and checks the three outcomes: finished, out of
 * time and failed to start. The finished cases share one table with a generous limit, while the
 * time-out cases pair a 300 ms limit with sleeps of 300 s, so the limit is what ends them.
 */
#include "app/llm/cli_agent/probe.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::llm {
namespace {

using namespace std::chrono_literals;
using vorma::testing::TempFolder;

process::Command shell(std::string script) {
  return {.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(RunCliProbe, GathersBothStreamsWholeAndTheExitCode) {
  struct Case {
    std::string script;
    std::uint32_t exit_code;
    std::size_t stdout_size;
    std::string stderr_bytes;
  };
  // Sizes count the line end: `claude 2.1.0` is 12 bytes and its newline makes 13, and `done`
  // gives 5.
  const Case cases[] = {
      {"printf 'claude 2.1.0\\n'; printf oops >&2; exit 3", 3, 13, "oops"},
      // Far more than a pipe holds, on both streams at once.
      {"head -c 300000 /dev/zero; head -c 5 /dev/zero | tr '\\0' e >&2", 0, 300000, "eeeee"},
      {"kill -9 $$", 128 + 9, 0, ""},
      // Standard input is the null device: a tool that reads it does not hang.
      {"cat; echo done", 0, 5, ""},
  };
  for (const auto& c : cases) {
    const auto outcome = run_cli_probe(shell(c.script), 20s);
    const auto* done = std::get_if<ProbeFinished>(&outcome);
    // Stops the test here, since the lines below dereference `done`.
    ASSERT_TRUE(done) << c.script;
    EXPECT_EQ(done->exit_code, c.exit_code) << c.script;
    EXPECT_EQ(done->stdout_bytes.size(), c.stdout_size) << c.script;
    EXPECT_EQ(done->stderr_bytes, c.stderr_bytes) << c.script;
  }
}

TEST(RunCliProbe, AHungToolRunsOutOfTimeAndTakesWhatItStartedWithIt) {
  TempFolder dir("vorma-probe");
  const auto pid_file = dir.path() / "grandchild";
  // The grandchild holds no pipe: only ending the job can reach it.
  const auto outcome = run_cli_probe(
      shell("sleep 300 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'; sleep 300"), 300ms);
  EXPECT_TRUE(std::holds_alternative<ProbeOutOfTime>(outcome));
  // The shell writes this number before its own long sleep, so the file is there as long as the
  // shell got that far within the limit.
  const pid_t grandchild = std::stoi(vorma::testing::read_file(pid_file));
  EXPECT_TRUE(process::testing::wait_gone(grandchild));
}

// The background sleep inherits the shell's output pipe. The shell's exit is seen at once, but the
// stream has no end while the sleep holds it, so the probe keeps waiting.
TEST(RunCliProbe, AToolThatExitsButLeavesItsOutputOpenRunsOutOfTime) {
  const auto outcome = run_cli_probe(shell("sleep 300 & echo started"), 300ms);
  EXPECT_TRUE(std::holds_alternative<ProbeOutOfTime>(outcome));
}

TEST(RunCliProbe, AProgramThatCannotStartFails) {
  const auto outcome = run_cli_probe({.program = "/nonexistent/claude"}, 5s);
  const auto* failed = std::get_if<ProbeFailed>(&outcome);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->error.empty());
}

} // namespace
} // namespace vorma::app::llm
