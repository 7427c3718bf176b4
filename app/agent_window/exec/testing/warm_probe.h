// What warm-up tests look at: the n-th start of the stand-in agent once it
// has written down how it was started, and how often a log line was written.
//
//   auto first = started(agent, "claude", 1);
//   EXPECT_EQ(logged(logs, "agent: warming a child for "), 1u);
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/runner/testing/stand_in_agent.h"
#include "platform/process/testing/process_probe.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window::testing {

// The n-th start (from 1) of `program`, polled until its records are written
// (its environment is written after its process id); none when it never came.
inline std::optional<StandInRun> started(const StandInAgent& agent, const std::string& program,
                                         std::size_t n) {
  std::optional<StandInRun> found;
  process::testing::eventually([&] {
    const auto runs = agent.runs(program);
    if (runs.size() < n || !std::filesystem::exists(runs[n - 1].folder() / "env.json"))
      return false;
    found = runs[n - 1];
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
