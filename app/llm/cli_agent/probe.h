// One bounded run of a command-line tool that is asked something (its version,
// whether it is signed in, which MCP servers it has): all of its output, or
// why there is none. Whatever the outcome, the tool and everything it started
// are gone when this returns, so a hung tool never outlives its probe.
//
//   process::Command cmd{.program = path, .args = {"--version"}};
//   auto outcome = run_cli_probe(cmd, std::chrono::seconds(3));
//   if (auto* done = std::get_if<ProbeFinished>(&outcome)) parse(done->stdout_bytes);
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/process/spawn.h"

namespace vorma::app::llm {

struct ProbeFinished {
  // The exit status; a child ended by a signal gives 128 plus the signal number.
  std::uint32_t exit_code = 0;
  std::string stdout_bytes; // everything the stream carried
  std::string stderr_bytes;
};
// The start, the wait or a read failed.
struct ProbeFailed {
  std::string error;
};
// The time limit passed first.
struct ProbeOutOfTime {};

using ProbeOutcome = std::variant<ProbeFinished, ProbeFailed, ProbeOutOfTime>;

// Runs `command` with standard input from the null device and both output
// streams piped (whatever the caller set there), in a job of its own, and waits
// for its exit and both streams' ends until `limit` after the start.
ProbeOutcome run_cli_probe(process::Command command, std::chrono::milliseconds limit);

} // namespace vorma::app::llm
