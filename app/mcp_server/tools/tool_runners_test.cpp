#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/mcp_server/tools/read_tools.h"
#include "app/mcp_server/tools/write_tools.h"

namespace vorma::app::mcp_server {
namespace {

class ToolRunners : public database::testing::LibraryTest {};

std::string describe(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<McpError>(&outcome.value))
    return std::to_string(error->code) + " " + error->message;
  const auto& result = std::get<ToolResult>(outcome.value);
  if (result.structured) return "structured " + result.structured->dump();
  return "text " + (result.texts.empty() ? std::string() : result.texts.front());
}

TEST_F(ToolRunners, AReadIndexOutsideTheCatalogueRunsSearchTranscripts) {
  const Json args = {{"query", "budget"}};
  const ReadToolContext context;
  const auto search = describe(read_tools(pool(), 0, args, context));
  EXPECT_EQ(describe(read_tools(pool(), 7, args, context)), search);
  EXPECT_EQ(describe(read_tools(pool(), -1, args, context)), search);
}

TEST_F(ToolRunners, AWriteIndexOutsideTheCatalogueIsAnInternalError) {
  const auto outcome = write_tools(pool(), 5, Json::object(), ToolCallContext{});
  EXPECT_EQ(describe(outcome), "-32603 Unknown write tool 5");
  EXPECT_TRUE(outcome.effects.empty());
}

} // namespace
} // namespace vorma::app::mcp_server
