#include "app/mcp_bridge/host/accept_retry.h"

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::mcp_bridge {
namespace {

std::vector<std::string> warnings(const vorma::testing::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines())
    if (line.level == log::Level::Warn) out.push_back(line.message);
  return out;
}

TEST(AcceptRetry, OnlyFailuresInARowCount) {
  vorma::testing::LogCapture logs;
  AcceptRetry retry;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(retry.failed("Too many open files"), AcceptRetry::Next::PauseAndRetry);
  retry.accepted();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(retry.failed("Too many open files"), AcceptRetry::Next::PauseAndRetry);
  EXPECT_EQ(warnings(logs), (std::vector<std::string>{
                                "[mcp-bridge] accept failed (attempt 1): Too many open files",
                                "[mcp-bridge] accept failed (attempt 2): Too many open files",
                                "[mcp-bridge] accept failed (attempt 3): Too many open files",
                                "[mcp-bridge] accept failed (attempt 1): Too many open files",
                                "[mcp-bridge] accept failed (attempt 2): Too many open files",
                                "[mcp-bridge] accept failed (attempt 3): Too many open files",
                                "[mcp-bridge] accept failed (attempt 4): Too many open files",
                            }));
}

TEST(AcceptRetry, TheFifthFailureInARowStops) {
  vorma::testing::LogCapture logs;
  AcceptRetry retry;
  for (int i = 0; i < 4; ++i)
    (void)retry.failed("Bad file descriptor");
  EXPECT_EQ(retry.failed("Bad file descriptor"), AcceptRetry::Next::Stop);
  const auto lines = warnings(logs);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.back(),
            "[mcp-bridge] accept failing repeatedly, listener stopping: Bad file descriptor");
}

} // namespace
} // namespace vorma::app::mcp_bridge
