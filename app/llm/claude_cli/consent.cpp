/*
 * Turns one JSON line into a permission question or a denial record, and writes the answer line
 * for a question. Both parsers first read the line into a plain struct, where a missing required
 * field or a field of the wrong kind drops the whole line, and then derive the result from that
 * struct. Nothing is kept between calls, so the caller carries request_id from the parsed question
 * to answer_consent. A denial's reason is worked out from marker phrases in its texts.
 */
#include "app/llm/claude_cli/consent.h"

#include "app/llm/claude_cli/stream_json.h"
#include "app/llm/cli_agent/internal/json_fields.h"
#include "vorma-core/ascii.h"

namespace vorma::app::llm::claude_cli {

namespace {

using cli_agent::DenialReason;
using cli_agent::SubjectKind;
using namespace cli_agent::internal;

constexpr std::string_view kApprovalMarker = "What required approval: ";
constexpr std::string_view kOutsideMarker = " is outside ";

// The view of a permission question; nothing when it does not read.
struct ControlRequest {
  // Sits on the outer object, while the fields below come from the nested "request". A line
  // without it still reads here and is turned away by parse_permission_request.
  std::optional<std::string> request_id;
  std::string subtype;
  std::optional<std::string> tool_name, tool_use_id, blocked_path;
  Json input;
};

std::optional<ControlRequest> read_control_request(std::string_view line) {
  const auto object = parse_object(line);
  std::string type;
  ControlRequest out;
  if (!object || !required_string(*object, "type", type) ||
      !optional_string(*object, "request_id", out.request_id))
    return std::nullopt;
  const Json& request = member(*object, "request");
  if (type != "control_request" || !request.is_object()) return std::nullopt;
  if (!required_string(request, "subtype", out.subtype) ||
      !optional_string(request, "tool_name", out.tool_name) ||
      !optional_string(request, "tool_use_id", out.tool_use_id) ||
      !optional_string(request, "blocked_path", out.blocked_path))
    return std::nullopt;
  // Copied, because request refers into the parsed object, which ends with this function.
  out.input = member(request, "input");
  return out;
}

struct DeniedLine {
  std::string type, subtype;
  std::optional<std::string> tool_name, tool_use_id, decision_reason, message;
};

std::optional<DeniedLine> read_denied_line(std::string_view line) {
  const auto object = parse_object(line);
  DeniedLine out;
  std::optional<std::string> subtype;
  if (!object || !required_string(*object, "type", out.type) ||
      !optional_string(*object, "subtype", subtype) ||
      !optional_string(*object, "tool_name", out.tool_name) ||
      !optional_string(*object, "tool_use_id", out.tool_use_id) ||
      !optional_string(*object, "decision_reason", out.decision_reason) ||
      !optional_string(*object, "message", out.message))
    return std::nullopt;
  // A missing subtype becomes "", which permission_denial then rejects like any other foreign
  // subtype.
  out.subtype = subtype.value_or("");
  return out;
}

// The first single-quoted text, when it is not empty.
std::optional<std::string> first_quoted(std::string_view text) {
  // In "editing '/srv/a.txt' outside" the quotes are at 8 and 19, so 19 - 8 - 1 = 10 characters
  // are taken.
  const auto open = text.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find('\'', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

} // namespace

std::optional<PermissionRequest> parse_permission_request(std::string_view line) {
  auto read = read_control_request(line);
  if (!read || read->subtype != "can_use_tool" || !read->request_id) return std::nullopt;
  const std::string name = read->tool_name.value_or("");
  PermissionRequest out;
  out.request_id = std::move(*read->request_id);
  const auto mcp_tool = split_mcp_tool_name(name);
  const Json& command = member(read->input, "command");
  // Tested before the command, so that an MCP tool with a "command" in its input is not shown as a
  // shell command. A name that does not split loses its 5-character prefix: "mcp__odd-tool_name"
  // shows as "odd tool name".
  if (name.starts_with("mcp__")) {
    out.subject = mcp_tool ? describe_mcp_tool(*mcp_tool) : dashes_to_spaces(name.substr(5));
    out.subject_kind = SubjectKind::Tool;
  } else if (command.is_string()) {
    out.subject = command.get<std::string>();
    out.subject_kind = SubjectKind::Command;
  } else {
    out.subject = name;
    out.subject_kind = SubjectKind::Tool;
  }
  out.tool_use_id = std::move(read->tool_use_id);
  if (read->blocked_path && !read->blocked_path->empty())
    out.blocked_path = keep_tail(*read->blocked_path);
  out.mcp_tool = mcp_tool;
  // Goes by the tool name and not by subject_kind: Bash without a command is still a shell, and
  // another tool with a command is not.
  out.is_shell = name == "Bash";
  return out;
}

std::string answer_consent(std::string_view request_id, bool allow) {
  Json decision = allow ? Json{{"behavior", "allow"}}
                        : Json{{"behavior", "deny"}, {"message", kDeclinedMessage}};
  // The subtype is "success" for a refusal too; only the inner "behavior" carries the decision.
  const Json line = {
      {"type", "control_response"},
      {"response",
       {{"subtype", "success"}, {"request_id", request_id}, {"response", std::move(decision)}}}};
  return compact(line) + "\n";
}

std::optional<PermissionDenial> permission_denial(std::string_view line) {
  const auto read = read_denied_line(line);
  if (!read || read->type != "system" || read->subtype != "permission_denied") return std::nullopt;
  PermissionDenial out;
  out.category = read->tool_name ? tool_category(*read->tool_name) : ToolCategory::Other;
  out.tool_use_id = read->tool_use_id;
  out.count = 1;

  std::optional<std::string_view> approval;
  if (read->message) {
    const std::string_view message = *read->message;
    if (const auto at = message.find(kApprovalMarker); at != std::string_view::npos)
      approval = trim_ascii_space(message.substr(at + kApprovalMarker.size()));
  }
  // Comes before the approval text is judged. Without a message this branch is skipped, approval
  // is empty as well, and the reason ends as Other.
  if (read->decision_reason && read->decision_reason->starts_with("--restricted") &&
      read->message) {
    out.reason = DenialReason::OutsideWorkingDirectories;
    const std::string_view message = *read->message;
    if (const auto at = message.find(kOutsideMarker); at != std::string_view::npos)
      out.path = keep_tail(message.substr(0, at));
    return out;
  }
  if (!approval) {
    out.reason = DenialReason::Other;
    return out;
  }
  // Must precede the "requires approval" test, since a text holding both phrases counts as outside
  // the directories.
  if (approval->find("working directories") != std::string_view::npos) {
    out.reason = DenialReason::OutsideWorkingDirectories;
    if (auto quoted = first_quoted(*approval)) out.path = keep_tail(*quoted);
    return out;
  }
  out.reason = approval->find("requires approval") != std::string_view::npos
                   ? DenialReason::RequiresApproval
                   : DenialReason::Other;
  return out;
}

} // namespace vorma::app::llm::claude_cli
