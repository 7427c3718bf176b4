/*
 * Checks the line readers with literal JSON lines and compares complete results, so an extra event
 * fails as surely as a missing one. The first half covers stream events, result lines and tool
 * events, including lines that are broken in a single field. The second half covers plain text
 * helpers: tool categories, the splitting and describing of MCP tool names, and the shortening of
 * long text. Each test stands alone and needs neither files nor a process.
 */
#include "app/llm/claude_cli/stream_json.h"

#include <gtest/gtest.h>

namespace vorma::app::llm::claude_cli {
namespace {

using cli_agent::StreamEventKind;
using cli_agent::ToolDone;
using cli_agent::ToolResult;
using cli_agent::ToolUse;
using Events = std::vector<StreamEvent>;

// Wraps a delta in the two objects around it. The argument must be a complete JSON object, because
// the braces added at the end close just the event and the line.
std::string delta(std::string_view delta_json) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":)" +
         std::string(delta_json) + "}}";
}

TEST(ClaudeStreamEvents, ReadsDeltasStartsAndFailedResults) {
  struct Case {
    const char* name;
    std::string line;
    Events expected;
  };
  // The failing lines fall into two groups. A number as delta text or an unknown delta type reads
  // well but yields no event, while "yes" for is_error or a status of 70000 makes the line itself
  // unreadable. The 404 case drops the message text, whereas the 500 case passes it on.
  const Case cases[] = {
      {"text delta",
       delta(R"({"type":"text_delta","text":"Hel"})"),
       {{StreamEventKind::Text, "Hel"}}},
      {"thinking delta",
       delta(R"({"type":"thinking_delta","thinking":"hmm"})"),
       {{StreamEventKind::Thinking, "hmm"}}},
      {"message start",
       R"({"type":"stream_event","event":{"type":"message_start","message":{}}})",
       {{StreamEventKind::MessageStart, ""}}},
      {"404 is an unusable model even with a message",
       R"({"type":"result","is_error":true,"api_error_status":404,"result":"model: x"})",
       {{StreamEventKind::ModelUnavailable, ""}}},
      {"500 carries the result",
       R"({"type":"result","is_error":true,"api_error_status":500,"result":"overloaded"})",
       {{StreamEventKind::Error, "overloaded"}}},
      {"failed result without text",
       R"({"type":"result","is_error":true})",
       {{StreamEventKind::Error, ""}}},
      {"successful result gives nothing",
       R"({"type":"result","is_error":false,"result":"Hello"})",
       {}},
      {"null counts as absent", R"({"type":"result","is_error":null,"result":null})", {}},
      {"another delta type", delta(R"({"type":"input_json_delta","partial_json":"{"})"), {}},
      {"text that is a number", delta(R"({"type":"text_delta","text":5})"), {}},
      {"whole assistant messages are not read",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]}})",
       {}},
      {"event that is no object", R"({"type":"stream_event","event":"message_start"})", {}},
      {"a listed key of the wrong kind", R"({"type":"result","is_error":"yes","result":"x"})", {}},
      {"status beyond 16 bits",
       R"({"type":"result","is_error":true,"api_error_status":70000})",
       {}},
      {"no type", R"({"result":"x","is_error":true})", {}},
      {"not JSON", "Hello", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stream_events(c.line), c.expected) << c.name;
}

TEST(ClaudeResultLines, KindsAndUsage) {
  const std::string done =
      R"({"type":"result","is_error":false,"usage":{"input_tokens":12,"output_tokens":3,)"
      R"("cache_read_input_tokens":7}})";
  EXPECT_TRUE(is_result_line(done));
  EXPECT_FALSE(is_system_line(done));
  // The line has no cache creation count, so the third number is 0 and the 7 for cache reads lands
  // in the fourth place.
  EXPECT_EQ(result_usage(done), (TokenUsage{12, 3, 0, 7}));
  // These two differ on purpose: an empty usage object reads as zeros, while null counts as absent
  // and gives no value.
  EXPECT_EQ(result_usage(R"({"type":"result","is_error":true,"usage":{}})"), TokenUsage{});
  EXPECT_EQ(result_usage(R"({"type":"result","usage":null})"), std::nullopt);
  EXPECT_EQ(result_usage(R"({"type":"system","usage":{"input_tokens":1}})"), std::nullopt);
  // A negative count cannot be read as unsigned, which spoils the whole line, so it no longer
  // passes for a result line although its type says so.
  EXPECT_FALSE(is_result_line(R"({"type":"result","usage":{"input_tokens":-1}})"));
  EXPECT_TRUE(is_system_line(R"({"type":"system","subtype":"init"})"));
  EXPECT_FALSE(is_result_line("{"));
}

TEST(ClaudeToolEvents, UsesOfAssistantLinesAndResultsOfUserLines) {
  // Of the five blocks, one is text and the last tool use has no id, so three events are expected,
  // in the order of the blocks. Only a Bash use can carry a command; "t3" is one whose input has
  // none.
  const std::string assistant =
      R"({"type":"assistant","message":{"content":[)"
      R"({"type":"text","text":"Let me look"},)"
      R"({"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls -la"}},)"
      R"({"type":"tool_use","id":"t2","name":"Grep","input":{"pattern":"x"}},)"
      R"({"type":"tool_use","id":"t3","name":"Bash","input":{}},)"
      R"({"type":"tool_use","name":"Read"}]}})";
  EXPECT_EQ(tool_events(assistant),
            (std::vector<ToolEvent>{ToolUse{"t1", ToolCategory::Shell, "ls -la"},
                                    ToolUse{"t2", ToolCategory::Search, std::nullopt},
                                    ToolUse{"t3", ToolCategory::Shell, std::nullopt}}));
  EXPECT_EQ(count_shell_calls(assistant), 2u);

  const std::string user = R"({"type":"user","message":{"content":[)"
                           R"({"type":"tool_result","tool_use_id":"t1","content":"a b"},)"
                           R"({"type":"tool_result","tool_use_id":"t2","is_error":true},)"
                           R"({"type":"tool_result"}]}})";
  // The first result has no error flag and counts as a success. The third block names no tool use
  // and gives no event.
  EXPECT_EQ(tool_events(user),
            (std::vector<ToolEvent>{ToolResult{"t1", true}, ToolResult{"t2", false}}));
  EXPECT_EQ(count_shell_calls(user), 0u);

  // One block of the wrong kind makes the whole line unreadable.
  EXPECT_TRUE(tool_events(R"({"type":"assistant","message":{"content":[)"
                          R"({"type":"tool_use","id":"t1","name":"Bash"},)"
                          R"({"type":"tool_use","id":"t2","name":"Bash","input":{"command":7}}]}})")
                  .empty());
  // A line without a message is readable and simply has no blocks, which looks the same to the
  // caller as a line of another type.
  EXPECT_TRUE(content_blocks_of(R"({"type":"assistant"})", "assistant").empty());
  EXPECT_EQ(content_blocks_of(assistant, "user").size(), 0u);
  // The text block and the tool use without an id are still among the five: sorting them out is
  // left to the functions that use the blocks.
  EXPECT_EQ(content_blocks_of(assistant, "assistant").size(), 5u);
}

TEST(ClaudeToolCategory, ByExactName) {
  struct Case {
    std::string name;
    ToolCategory expected;
  };
  // Names are compared by exact case, so "bash" is Other. For library tools both the server and
  // the tool must be known: a foreign server with a known tool name, an unknown tool and an empty
  // tool name each fall back to Other.
  const Case cases[] = {
      {"Read", ToolCategory::Read},
      {"Grep", ToolCategory::Search},
      {"Glob", ToolCategory::Search},
      {"WebSearch", ToolCategory::Search},
      {"Edit", ToolCategory::Edit},
      {"Write", ToolCategory::Edit},
      {"Bash", ToolCategory::Shell},
      {"bash", ToolCategory::Other},
      {"mcp__vorma-library__get-meeting", ToolCategory::LibraryLookup},
      {"mcp__vorma-library__get-dictation", ToolCategory::LibraryLookup},
      {"mcp__vorma-library__delete-meeting", ToolCategory::Other},
      {"mcp__other__get-meeting", ToolCategory::Other},
      {"mcp__vorma-library__", ToolCategory::Other},
      {"Task", ToolCategory::Other},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tool_category(c.name), c.expected) << c.name;
  // The first and last positions are pinned down, so a change in the list's order or length that
  // moves either of them shows up here.
  EXPECT_EQ(known_library_tool("search-transcripts"), 0u);
  EXPECT_EQ(known_library_tool("get-dictation"), 6u);
  EXPECT_EQ(known_library_tool("Get-Meeting"), std::nullopt);
}

TEST(McpToolNames, SplitAtTheFirstSeparatorAndDescribe) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(split_mcp_tool_name("mcp__vorma-library__search-transcripts"),
            (Pair{"vorma-library", "search-transcripts"}));
  // The split is at the first separator after the prefix, so a later double underscore stays in
  // the tool's name.
  EXPECT_EQ(split_mcp_tool_name("mcp__srv__a__b"), (Pair{"srv", "a__b"}));
  // The refused names are, in turn, one with an empty server, one with an empty tool, one without
  // a second separator and one without the prefix.
  EXPECT_EQ(split_mcp_tool_name("mcp____tool"), std::nullopt);
  EXPECT_EQ(split_mcp_tool_name("mcp__srv__"), std::nullopt);
  EXPECT_EQ(split_mcp_tool_name("mcp__srv"), std::nullopt);
  EXPECT_EQ(split_mcp_tool_name("srv__tool"), std::nullopt);
  // The dashes turn into spaces in the tool's name alone; the server keeps its own spelling.
  EXPECT_EQ(describe_mcp_tool({"vorma-library", "search-transcripts"}),
            "search transcripts (vorma-library)");
  EXPECT_EQ(dashes_to_spaces("a-b_c d"), "a b c d");
}

TEST(KeepTail, CutsLongTextsAtACharacterBoundary) {
  // Exactly 200 bytes is the longest text returned unchanged. One byte more costs the first
  // character and adds the dots.
  const std::string exact(200, 'a');
  EXPECT_EQ(keep_tail(exact), exact);
  EXPECT_EQ(keep_tail("x" + exact), "..." + exact);
  // Byte 200-from-the-end is the middle of "é": the kept part starts after it.
  const std::string rest(199, 'b');
  // The text has 201 bytes, so the cut falls at byte 1, inside the two-byte character. Moving on
  // to byte 2 leaves 199 bytes, not half a character and 199.
  EXPECT_EQ(keep_tail("\xC3\xA9" + rest), "..." + rest);
}

} // namespace
} // namespace vorma::app::llm::claude_cli
