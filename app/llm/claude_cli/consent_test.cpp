/*
 * Checks the two parsers and the answer writer against literal JSON lines. The parser tests run
 * tables of named cases through one function and compare the whole record, so a field that changes
 * unexpectedly fails the case even if the case is about another field. Small helpers add the
 * envelope that the cases share, and cases about a broken envelope spell out their line in full.
 */
#include "app/llm/claude_cli/consent.h"

#include <gtest/gtest.h>

namespace vorma::app::llm::claude_cli {
namespace {

using cli_agent::DenialReason;
using cli_agent::SubjectKind;
using cli_agent::ToolCategory;

// Takes a complete JSON object for "request" and puts it in as it is. The identifier is fixed,
// which is why the expected records built from this helper all begin with "r1".
std::string request_line(std::string_view request_json) {
  return R"({"type":"control_request","request_id":"r1","request":)" + std::string(request_json) +
         "}";
}

TEST(PermissionRequests, SubjectsByToolKind) {
  using Pair = std::pair<std::string, std::string>;
  // An empty expected value means that the line must be turned away, not that it gives an empty
  // record.
  struct Case {
    const char* name;
    std::string line;
    std::optional<PermissionRequest> expected;
  };
  // The expected records are filled by position: identifier, subject, tool use identifier, blocked
  // path, MCP pair, subject kind, shell flag. Reordering the fields of PermissionRequest would
  // break these rows or change their meaning. The two Bash rows differ only in what the input
  // offers: with no command the tool name becomes the subject and the kind becomes Tool, while the
  // shell flag stays true.
  const Case cases[] = {
      {"a shell command",
       request_line(R"({"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -r x"},)"
                    R"("tool_use_id":"t1","blocked_path":"/home/u/x"})"),
       PermissionRequest{"r1", "rm -r x", "t1", "/home/u/x", std::nullopt, SubjectKind::Command,
                         true}},
      {"Bash without a command",
       request_line(R"({"subtype":"can_use_tool","tool_name":"Bash","input":{}})"),
       PermissionRequest{"r1", "Bash", std::nullopt, std::nullopt, std::nullopt, SubjectKind::Tool,
                         true}},
      {"an MCP tool ignores its input",
       request_line(R"({"subtype":"can_use_tool","tool_name":"mcp__vorma-library__get-meeting",)"
                    R"("input":{"command":"x"}})"),
       PermissionRequest{"r1", "get meeting (vorma-library)", std::nullopt, std::nullopt,
                         Pair{"vorma-library", "get-meeting"}, SubjectKind::Tool, false}},
      {"an MCP name without a server part",
       request_line(R"({"subtype":"can_use_tool","tool_name":"mcp__odd-tool_name"})"),
       PermissionRequest{"r1", "odd tool name", std::nullopt, std::nullopt, std::nullopt,
                         SubjectKind::Tool, false}},
      {"an empty blocked path is none",
       request_line(R"({"subtype":"can_use_tool","tool_name":"Edit","blocked_path":""})"),
       PermissionRequest{"r1", "Edit", std::nullopt, std::nullopt, std::nullopt, SubjectKind::Tool,
                         false}},
      {"no tool name", request_line(R"({"subtype":"can_use_tool"})"),
       PermissionRequest{"r1", "", std::nullopt, std::nullopt, std::nullopt, SubjectKind::Tool,
                         false}},
      {"another subtype", request_line(R"({"subtype":"interrupt"})"), std::nullopt},
      {"no request id",
       R"({"type":"control_request","request":{"subtype":"can_use_tool","tool_name":"Bash"}})",
       std::nullopt},
      {"another line type",
       R"({"type":"control_response","request_id":"r1","request":{"subtype":"can_use_tool"}})",
       std::nullopt},
      {"not JSON", "control_request", std::nullopt},
  };
  // EXPECT lets the remaining cases run after a failure, and the name tells which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(parse_permission_request(c.line), c.expected) << c.name;

  // The path has 301 characters. The result keeps the last 200 behind three dots, 203 in all, so
  // the leading slash is gone.
  const std::string long_path = "/" + std::string(300, 'p');
  const auto cut = parse_permission_request(request_line(
      R"({"subtype":"can_use_tool","tool_name":"Read","blocked_path":")" + long_path + "\"}"));
  // Stops the test here on an empty result, because the next line reads through it.
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->blocked_path, "..." + std::string(200, 'p'));
}

// Compares the line as text and not as parsed JSON, so key order, the absence of spaces and the
// closing line feed are all part of what is checked.
TEST(AnswerConsent, OneCompactLineWithSortedKeys) {
  EXPECT_EQ(
      answer_consent("r1", true),
      R"({"response":{"request_id":"r1","response":{"behavior":"allow"},"subtype":"success"},)"
      R"("type":"control_response"})"
      "\n");
  // The quote inside the identifier must come out escaped, or the line would no longer be valid
  // JSON.
  EXPECT_EQ(answer_consent("r\"2", false),
            R"({"response":{"request_id":"r\"2","response":{"behavior":"deny",)"
            R"("message":"Your owner declined this."},"subtype":"success"},)"
            R"("type":"control_response"})"
            "\n");
}

TEST(PermissionDenials, ReasonsAndPaths) {
  // Takes bare members without braces. At least one is needed, because the comma before them is
  // already written.
  const auto denied = [](std::string_view fields) {
    return R"({"type":"system","subtype":"permission_denied",)" + std::string(fields) + "}";
  };
  struct Case {
    const char* name;
    std::string line;
    std::optional<PermissionDenial> expected;
  };
  // Expected records are again filled by position: path, count, reason, category, tool use
  // identifier. The first and third rows share one message, and only the "--restricted" reason
  // makes its path count. The row with two adjacent quotes shows that an empty quotation gives no
  // path yet leaves the reason standing. The last row shows that one field of the wrong kind drops
  // the line, although its type and subtype fit.
  const Case cases[] = {
      {"restricted run, path outside",
       denied(R"("tool_name":"Read","tool_use_id":"t1","decision_reason":"--restricted mode",)"
              R"("message":"/etc/passwd is outside the allowed folders")"),
       PermissionDenial{"/etc/passwd", 1, DenialReason::OutsideWorkingDirectories,
                        ToolCategory::Read, "t1"}},
      {"restricted run, no path in the message",
       denied(R"("tool_name":"Read","decision_reason":"--restricted","message":"no")"),
       PermissionDenial{std::nullopt, 1, DenialReason::OutsideWorkingDirectories,
                        ToolCategory::Read, std::nullopt}},
      {"the same message without the restriction",
       denied(R"("tool_name":"Read","message":"/etc/passwd is outside the allowed folders")"),
       PermissionDenial{std::nullopt, 1, DenialReason::Other, ToolCategory::Read, std::nullopt}},
      {"approval text naming working directories",
       denied(R"("tool_name":"Edit","message":"Denied. What required approval:   editing )"
              R"('/srv/a.txt' outside the working directories  ")"),
       PermissionDenial{"/srv/a.txt", 1, DenialReason::OutsideWorkingDirectories,
                        ToolCategory::Edit, std::nullopt}},
      {"working directories with nothing quoted",
       denied(R"("message":"What required approval: '' is outside working directories")"),
       PermissionDenial{std::nullopt, 1, DenialReason::OutsideWorkingDirectories,
                        ToolCategory::Other, std::nullopt}},
      {"a command that requires approval",
       denied(R"("tool_name":"Bash","message":"What required approval: rm -rf / requires )"
              R"(approval")"),
       PermissionDenial{std::nullopt, 1, DenialReason::RequiresApproval, ToolCategory::Shell,
                        std::nullopt}},
      {"approval text of another kind",
       denied(R"("tool_name":"Bash","message":"What required approval: something")"),
       PermissionDenial{std::nullopt, 1, DenialReason::Other, ToolCategory::Shell, std::nullopt}},
      {"another subtype", R"({"type":"system","subtype":"init"})", std::nullopt},
      {"no subtype", R"({"type":"system"})", std::nullopt},
      {"message of the wrong kind", denied(R"("message":5)"), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(permission_denial(c.line), c.expected) << c.name;
}

} // namespace
} // namespace vorma::app::llm::claude_cli
