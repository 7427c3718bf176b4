#include "app/llm/claude_cli/mcp/command_mask.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vorma::app::llm::claude_cli {
namespace {

const std::string M(kKeyMask);

TEST(McpCommandMask, KeysInArgumentsAreMaskedAndTheRestKept) {
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"-y", "@scope/server", "--port", "3000"}, "npx -y @scope/server --port 3000"},
      {{"srv", "--api-key", "abc"}, "npx srv --api-key " + M},
      {{"srv", "--token", "abc", "--verbose"}, "npx srv --token " + M + " --verbose"},
      {{"srv", "--api-key=abc"}, "npx srv --api-key=" + M},
      {{"srv", "--header", "Authorization: Bearer abc"}, "npx srv --header Authorization: " + M},
      {{"srv", "X-Api-Key:abc"}, "npx srv X-Api-Key: " + M},
      {{"env", "GITHUB_TOKEN=ghp_abc", "srv"}, "npx env GITHUB_TOKEN=" + M + " srv"},
      {{"srv", "sk-proj-0123456789abcdef"}, "npx srv " + M},
      {{"srv", "0123456789abcdefghij0123456789abcdef"}, "npx srv " + M},
      {{"srv", "--url", "https://u:pw@mcp.example/x?key=abc&x=1"},
       "npx srv --url https://u:" + M + "@mcp.example/x?key=" + M + "&x=1"},
      // Plain words and paths stay readable.
      {{"/home/me/servers/notes-server.js", "--dir=/tmp"},
       "npx /home/me/servers/notes-server.js --dir=/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(masked_command("npx", c.args), c.shown);
  }
}

TEST(McpCommandMask, AddressesKeepHostAndPathButNotTheirKeys) {
  const struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {"https://mcp.example/sse", "https://mcp.example/sse"},
      {"https://mcp.example/sse?api_key=abc", "https://mcp.example/sse?api_key=" + M},
      {"https://mcp.example/sse?Token=abc&team=7#x", "https://mcp.example/sse?Token=" + M + "&team=7#x"},
      {"https://user:secret@mcp.example/", "https://user:" + M + "@mcp.example/"},
      {"https://ghp_0123456789abcdef@mcp.example/", "https://" + M + "@mcp.example/"},
      {"https://mcp.example/sk-live-0123456789abcdef/sse", "https://mcp.example/" + M + "/sse"},
      {"http://localhost:8080/mcp?session=plain", "http://localhost:8080/mcp?session=plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(masked_url(c.url), c.shown);
  }
}

} // namespace
} // namespace vorma::app::llm::claude_cli
