// What warm-up tests look at: the n-th start of the stand-in agent once it
// has written down how it was started, and how often a log line was written.
//
//   auto first = started(agent, "claude", 1);
//   EXPECT_EQ(logged(logs, "agent: warming a child for "), 1u);
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window::testing {

// The n-th start (from 1) of `program`, polled until it has written down how
// it was started: the stand-in writes its records one after another (the
// system prompt and the MCP configuration last, when it has them), so the
// last of them written and not empty says the others are complete. None when
// it never came.
inline std::optional<StandInRun> started(const StandInAgent& agent, const std::string& program,
                                         std::size_t n) {
  std::optional<StandInRun> found;
  process::testing::eventually([&] {
    const auto runs = agent.runs(program);
    if (runs.size() < n) return false;
    const StandInRun& run = runs[n - 1];
    std::error_code error;
    const auto written = [&](std::string_view name) {
      return std::filesystem::file_size(run.folder() / name, error) > 0 && !error;
    };
    if (!written("env.json")) return false;
    const auto args = run.args();
    const auto has = [&](std::string_view flag) {
      return std::find(args.begin(), args.end(), flag) != args.end();
    };
    const char* last = has("--mcp-config")           ? "mcp-config.json"
                       : has("--system-prompt-file") ? "system-prompt.txt"
                                                     : "env.json";
    if (!written(last)) return false;
    found = run;
    return true;
  });
  return found;
}

inline std::size_t logged(const vorma::testing::LogCapture& logs, std::string_view text) {
  std::size_t count = 0;
  for (const auto& line : logs.lines())
    count += line.message.find(text) != std::string::npos;
  return count;
}

} // namespace vorma::app::agent_window::testing
