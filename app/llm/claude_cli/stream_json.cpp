/*
 * Turns single lines of Claude Code's stream output into typed records, events and tool
 * descriptions. Two readers do the parsing: parse_stream_line takes the top-level fields and
 * serves events, line kinds and usage, while read_tool_line goes down into message.content and
 * serves tool events and the shell count. Both give up on the whole line at the first known field
 * of the wrong kind, so callers get a complete reading or none. Nothing is kept between calls, so
 * each function parses its line anew and they can be called in any order.
 */
#include "app/llm/claude_cli/stream_json.h"

#include <array>
#include <limits>

#include "app/llm/cli_agent/internal/json_fields.h"

namespace vorma::app::llm::claude_cli {

namespace {

using cli_agent::StreamEventKind;
using cli_agent::ToolDone;
using cli_agent::ToolResult;
using cli_agent::ToolUse;
using namespace cli_agent::internal;

// known_library_tool returns positions in this list, so reordering it or inserting a name changes
// the numbers callers receive.
constexpr std::array<std::string_view, 7> kLibraryTools = {
    "search-transcripts", "find-meetings",   "get-meeting",  "get-transcript",
    "get-open-meeting",   "find-dictations", "get-dictation"};
constexpr std::string_view kMcpPrefix = "mcp__";
constexpr std::size_t kTailBytes = 200;

// Counts that are missing become 0, but one of the wrong kind fails the reading and leaves `out`
// as it was. The values are placed by position, so their order must match the fields of
// TokenUsage.
bool read_token_usage(const Json& value, TokenUsage& out) {
  if (!value.is_object()) return false;
  std::optional<std::uint64_t> input, output, creation, cache_read;
  if (!optional_u64(value, "input_tokens", input) ||
      !optional_u64(value, "output_tokens", output) ||
      !optional_u64(value, "cache_creation_input_tokens", creation) ||
      !optional_u64(value, "cache_read_input_tokens", cache_read))
    return false;
  out = TokenUsage{input.value_or(0), output.value_or(0), creation.value_or(0),
                   cache_read.value_or(0)};
  return true;
}

// Other keys are ignored: {"pattern":"x"} reads well and leaves the command empty. A command that
// is present but no text fails.
bool read_tool_input(const Json& value, ToolInput& out) {
  if (!value.is_object()) return false;
  return optional_string(value, "command", out.command);
}

bool read_content_block(const Json& value, ContentBlock& out) {
  if (!value.is_object() || !required_string(value, "type", out.type) ||
      !optional_string(value, "id", out.id) || !optional_string(value, "name", out.name) ||
      !optional_string(value, "tool_use_id", out.tool_use_id) ||
      !optional_bool(value, "is_error", out.is_error))
    return false;
  const Json& input = member(value, "input");
  // An absent input leaves out.input empty, whereas {} sets it to a ToolInput without a command.
  if (input.is_null()) return true;
  ToolInput read;
  if (!read_tool_input(input, read)) return false;
  out.input = std::move(read);
  return true;
}

// The message's content blocks: none when the message is absent, nothing
// when the line does not read.
std::optional<std::vector<ContentBlock>> read_tool_line(std::string_view line, std::string& type) {
  const auto object = parse_object(line);
  // The type is filled in before the message is looked at, so it is also set for a line that turns
  // out to have no blocks. After a nullopt it must not be relied on.
  if (!object || !required_string(*object, "type", type)) return std::nullopt;
  std::vector<ContentBlock> blocks;
  const Json& message = member(*object, "message");
  if (message.is_null()) return blocks;
  if (!message.is_object()) return std::nullopt;
  const Json& content = member(message, "content");
  if (content.is_null()) return blocks;
  if (!content.is_array()) return std::nullopt;
  for (const Json& entry : content) {
    ContentBlock block;
    // One unreadable block discards the blocks already collected, so that a caller never acts on
    // part of a message.
    if (!read_content_block(entry, block)) return std::nullopt;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

} // namespace

std::optional<StreamLine> parse_stream_line(std::string_view line) {
  const auto object = parse_object(line);
  if (!object) return std::nullopt;
  StreamLine out;
  std::optional<std::uint64_t> status;
  if (!required_string(*object, "type", out.type) ||
      !optional_string(*object, "result", out.result) ||
      !optional_bool(*object, "is_error", out.is_error) ||
      !optional_u64(*object, "api_error_status", status))
    return std::nullopt;
  if (status) {
    // A status of 70000 would become 4464 if cut to 16 bits. The whole line is refused instead,
    // even if its other fields are fine.
    if (*status > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    out.api_error_status = static_cast<std::uint16_t>(*status);
  }
  if (const Json& usage = member(*object, "usage"); !usage.is_null()) {
    TokenUsage read;
    if (!read_token_usage(usage, read)) return std::nullopt;
    out.usage = read;
  }
  // Taken over without a check of its kind, so a user of `event` has to test for an object first,
  // as stream_events does.
  out.event = member(*object, "event");
  return out;
}

std::vector<ContentBlock> content_blocks_of(std::string_view line, std::string_view wanted) {
  std::string type;
  auto blocks = read_tool_line(line, type);
  if (!blocks || type != wanted) return {};
  // The move is needed to avoid a copy: `*blocks` is a part of the local optional, not a local
  // variable the language would move by itself.
  return std::move(*blocks);
}

std::vector<StreamEvent> stream_events(std::string_view line) {
  const auto read = parse_stream_line(line);
  if (!read) return {};
  if (read->type == "result") {
    // A successful result gives no event although it may carry text, since the answer has already
    // arrived in the text deltas and would otherwise appear twice.
    if (!read->is_error) return {};
    if (read->api_error_status == 404) return {{StreamEventKind::ModelUnavailable, {}}};
    return {{StreamEventKind::Error, read->result.value_or("")}};
  }
  if (read->type != "stream_event" || !read->event.is_object()) return {};
  // No check for text is needed here: a missing or numeric type simply compares unequal to the
  // names below and ends in an empty list.
  const Json& type = member(read->event, "type");
  if (type == "message_start") return {{StreamEventKind::MessageStart, {}}};
  if (type != "content_block_delta") return {};
  const Json& delta = member(read->event, "delta");
  if (!delta.is_object()) return {};
  const Json& delta_type = member(delta, "type");
  if (delta_type == "thinking_delta") {
    const Json& thinking = member(delta, "thinking");
    if (thinking.is_string()) return {{StreamEventKind::Thinking, thinking.get<std::string>()}};
  } else if (delta_type == "text_delta") {
    const Json& text = member(delta, "text");
    if (text.is_string()) return {{StreamEventKind::Text, text.get<std::string>()}};
  }
  return {};
}

// Depends on the whole line being readable, not just its type. A result line whose usage holds a
// negative count is therefore not recognised as a result.
bool is_result_line(std::string_view line) {
  const auto read = parse_stream_line(line);
  return read && read->type == "result";
}

bool is_system_line(std::string_view line) {
  const auto read = parse_stream_line(line);
  return read && read->type == "system";
}

std::optional<TokenUsage> result_usage(std::string_view line) {
  const auto read = parse_stream_line(line);
  if (!read || read->type != "result") return std::nullopt;
  // Empty when the line has no usage, but four zeros when usage is an empty object.
  return read->usage;
}

std::uint32_t count_shell_calls(std::string_view line) {
  std::uint32_t count = 0;
  // Blocks without an id count here, while tool_events leaves them out, so the two can differ for
  // the same line.
  for (const auto& block : content_blocks_of(line, "assistant"))
    if (block.type == "tool_use" && block.name == "Bash") ++count;
  return count;
}

std::vector<ToolEvent> tool_events(std::string_view line) {
  std::vector<ToolEvent> events;
  for (auto& block : content_blocks_of(line, "assistant")) {
    // The id is what a later tool result refers to, so a use without one could not be matched and
    // is skipped.
    if (block.type != "tool_use" || !block.name || !block.id) continue;
    std::optional<std::string> command;
    if (*block.name == "Bash" && block.input) command = std::move(block.input->command);
    events.emplace_back(ToolUse{std::move(*block.id), tool_category(*block.name), command});
  }
  for (auto& block : content_blocks_of(line, "user")) {
    if (block.type != "tool_result" || !block.tool_use_id) continue;
    // A result without "is_error" counts as a success, because the flag is false by default.
    events.emplace_back(ToolResult{std::move(*block.tool_use_id), !block.is_error});
  }
  return events;
}

ToolCategory tool_category(std::string_view name) {
  if (name == "Read") return ToolCategory::Read;
  if (name == "Grep" || name == "Glob" || name == "WebSearch") return ToolCategory::Search;
  if (name == "Edit" || name == "Write") return ToolCategory::Edit;
  if (name == "Bash") return ToolCategory::Shell;
  // Being on the library server is not enough: a tool there that is not in the list, such as
  // "delete-meeting", ends up as Other.
  std::string library_prefix = std::string(kMcpPrefix) + std::string(kLibraryServerName) + "__";
  if (name.starts_with(library_prefix) && known_library_tool(name.substr(library_prefix.size())))
    return ToolCategory::LibraryLookup;
  return ToolCategory::Other;
}

std::optional<std::size_t> known_library_tool(std::string_view tool_name) {
  for (std::size_t i = 0; i < kLibraryTools.size(); ++i)
    if (kLibraryTools[i] == tool_name) return i;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> split_mcp_tool_name(std::string_view name) {
  if (!name.starts_with(kMcpPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kMcpPrefix.size());
  const auto split = rest.find("__");
  // For "mcp__srv__a__b" the rest is "srv__a__b" and the split is at 3, giving "srv" and "a__b". A
  // split at 0 means an empty server; for "srv__", 3 + 2 equals the size, which means an empty
  // tool.
  if (split == std::string_view::npos || split == 0 || split + 2 == rest.size())
    return std::nullopt;
  return std::pair{std::string(rest.substr(0, split)), std::string(rest.substr(split + 2))};
}

std::string describe_mcp_tool(const std::pair<std::string, std::string>& server_and_tool) {
  return dashes_to_spaces(server_and_tool.second) + " (" + server_and_tool.first + ")";
}

std::string dashes_to_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '-' || c == '_') c = ' ';
  return out;
}

std::string keep_tail(std::string_view text) {
  if (text.size() <= kTailBytes) return std::string(text);
  std::size_t start = text.size() - kTailBytes;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the start moves forward past them
  // and the kept part can be shorter than 200 bytes. The three dots come on top of that limit.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    ++start;
  return "..." + std::string(text.substr(start));
}

} // namespace vorma::app::llm::claude_cli
