// Reading Claude Code's stream-json output ("--output-format stream-json
// --verbose --include-partial-messages"): one JSON object per line, of which
// the answer is the "text_delta" pieces, the thinking the "thinking_delta"
// pieces, and the final "result" line says how the turn ended. Each line is
// read on its own; a line that does not read gives nothing.
//
//   for (const StreamEvent& event : stream_events(line)) ...
//   if (auto usage = result_usage(line)) log_tokens(*usage);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/llm/cli_agent/records.h"
#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {

using cli_agent::StreamEvent;
using cli_agent::TokenUsage;
using cli_agent::ToolCategory;
using cli_agent::ToolEvent;

// The name under which the assistant's MCP configuration lists the
// application's read-only library server.
inline constexpr std::string_view kLibraryServerName = "vorma-library";

// The view of any output line.
struct StreamLine {
  std::string type;
  std::optional<std::string> result;
  bool is_error = false;
  std::optional<std::uint16_t> api_error_status;
  std::optional<TokenUsage> usage;
  Json event; // null when absent
};

struct ToolInput {
  std::optional<std::string> command;
};

// One block of an assistant or user message.
struct ContentBlock {
  std::string type;
  std::optional<std::string> id, name, tool_use_id;
  std::optional<ToolInput> input;
  bool is_error = false;
};

std::optional<StreamLine> parse_stream_line(std::string_view line);

// The blocks of a line whose `type` is exactly `wanted` ("assistant" or
// "user") and that carries a message; otherwise none.
std::vector<ContentBlock> content_blocks_of(std::string_view line, std::string_view wanted);

// The answer pieces, thinking pieces, message starts and the outcome of a
// failed result line (404: the model cannot be used).
std::vector<StreamEvent> stream_events(std::string_view line);

bool is_result_line(std::string_view line);
bool is_system_line(std::string_view line);
// The `usage` of a result line, failed or not.
std::optional<TokenUsage> result_usage(std::string_view line);

// The "Bash" tool uses an assistant line announces.
std::uint32_t count_shell_calls(std::string_view line);
// Tool uses of an assistant line, then tool results of a user line.
std::vector<ToolEvent> tool_events(std::string_view line);

ToolCategory tool_category(std::string_view tool_name);
// The index of one of the library server's seven read-only tools.
std::optional<std::size_t> known_library_tool(std::string_view tool_name);
// "mcp__server__tool" split at the first "__" after the prefix; both parts non-empty.
std::optional<std::pair<std::string, std::string>> split_mcp_tool_name(std::string_view name);
// The tool with dashes as spaces, then the server in parentheses.
std::string describe_mcp_tool(const std::pair<std::string, std::string>& server_and_tool);
// Every "-" and "_" as a space.
std::string dashes_to_spaces(std::string_view text);
// At most the last 200 bytes, cut at a character boundary, "..." in front when cut.
std::string keep_tail(std::string_view text);

} // namespace vorma::app::llm::claude_cli
