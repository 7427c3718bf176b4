/*
 * Adapts the Codex command line to the shared agent interface: it builds the arguments for one run
 * and turns JSON output lines into stream and tool events. The object from codex_agent() forwards
 * to the free functions below or gives fixed answers. Both event functions parse the line anew
 * through read_line, which refuses a line as a whole when its item or error is malformed, and a
 * refused line yields no events. Nothing is remembered from one line to the next.
 */
#include "app/llm/codex_cli/agent.h"

#include "app/llm/claude_cli/stream_json.h"
#include "app/llm/cli_agent/internal/json_fields.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm::codex_cli {

namespace {

using namespace cli_agent;
using namespace cli_agent::internal;

struct CodexItem {
  std::string type;
  std::optional<std::string> text, status, tool, server;
  std::size_t changes = 0; // only how many
};

struct CodexLine {
  std::string type;
  std::optional<CodexItem> item;
  std::optional<std::string> error_message;
};

// On false, `out` may be partly filled and must be dropped; read_line therefore reads into a local
// item and moves it over only on success.
bool read_item(const Json& value, CodexItem& out) {
  if (!value.is_object() || !required_string(value, "type", out.type) ||
      !optional_string(value, "text", out.text) || !optional_string(value, "status", out.status) ||
      !optional_string(value, "tool", out.tool) || !optional_string(value, "server", out.server))
    return false;
  if (!value.contains("changes")) return true;
  // Present, it must be a list: null is no list here.
  const Json& changes = value.at("changes");
  if (!changes.is_array()) return false;
  out.changes = changes.size();
  return true;
}

// Checks only the shape of a line, so unknown types pass and the callers choose by type. An item
// or error that reads as null is left out, while one of the wrong shape makes the whole line
// unreadable.
std::optional<CodexLine> read_line(std::string_view line) {
  const auto object = parse_object(line);
  CodexLine out;
  if (!object || !required_string(*object, "type", out.type)) return std::nullopt;
  if (const Json& item = member(*object, "item"); !item.is_null()) {
    CodexItem read;
    if (!read_item(item, read)) return std::nullopt;
    out.item = std::move(read);
  }
  if (const Json& error = member(*object, "error"); !error.is_null()) {
    std::string message;
    if (!error.is_object() || !required_string(error, "message", message)) return std::nullopt;
    out.error_message = std::move(message);
  }
  return out;
}

// A failure message that is itself {"error":{"message":"…"}} gives the inner text.
std::string unwrap_error_message(std::string message) {
  // {"error":{"message":"quota"}} gives "quota". A text that is no JSON object, or that has no
  // string at that place, comes back unchanged.
  const auto object = parse_object(message);
  if (!object) return message;
  const Json& inner = member(member(*object, "error"), "message");
  if (!inner.is_string()) return message;
  return inner.get<std::string>();
}

// A JSON string literal: quotes, backslashes and control characters escaped.
std::string json_literal(std::string_view text) { return compact(Json(std::string(text))); }

// Holds no data, so one const instance can serve every caller. The methods for permissions,
// consent, usage, shell counts and result or system lines answer without looking at their input;
// only tool_events and stream_events read the line.
class CodexAgent final : public CliAgent {
public:
  std::string_view command() const override { return "codex"; }
  std::string_view label() const override { return "Codex"; }
  std::string_view default_model() const override { return "gpt-5.6-sol"; }
  std::vector<std::string> command_line(const std::optional<std::string>& model, bool thinking,
                                        const RunPolicy& policy,
                                        const std::optional<ToolGrants>& grants) const override {
    return codex_command_line(model, thinking, policy, grants);
  }
  // The system prompt travels in stdin_message instead, ahead of the user's text and parted from
  // it by a blank line.
  bool system_prompt_in_file() const override { return false; }
  EnvPairs env(bool) const override { return {}; }
  std::string stdin_message(std::string_view system_prompt, std::string_view user_text,
                            const RunPolicy&) const override {
    std::string message(system_prompt);
    message += "\n\n";
    message += user_text;
    return message;
  }

  std::optional<PermissionRequest> parse_permission_request(std::string_view) const override {
    return std::nullopt;
  }
  std::uint32_t count_shell_calls(std::string_view) const override { return 0; }
  std::optional<std::string> answer_consent(std::string_view, bool) const override {
    return std::nullopt;
  }
  bool is_result_line(std::string_view) const override { return false; }
  bool is_system_line(std::string_view) const override { return false; }
  std::optional<TokenUsage> result_usage(std::string_view) const override { return std::nullopt; }
  std::vector<ToolEvent> tool_events(std::string_view line) const override {
    return codex_tool_events(line);
  }
  std::optional<PermissionDenial> permission_denial(std::string_view) const override {
    return std::nullopt;
  }
  std::vector<StreamEvent> stream_events(std::string_view line) const override {
    return codex_stream_events(line);
  }
};

} // namespace

const CliAgent& codex_agent() {
  // Built on the first call, once even when several threads arrive together, and kept until the
  // program ends, so the returned reference stays valid.
  static const CodexAgent agent;
  return agent;
}

std::vector<std::string> codex_command_line(const std::optional<std::string>& model, bool thinking,
                                            const RunPolicy& policy,
                                            const std::optional<ToolGrants>& grants) {
  const bool with_tools = policy.kind == RunKind::AgentWithTools;
  // allow_edits counts only in a run with tools; in any other kind of run the sandbox stays
  // read-only.
  const bool workspace_write = with_tools && policy.allow_edits;
  std::vector<std::string> args = {"exec", "--json"};
  if (model) args.insert(args.end(), {"-m", *model});
  if (!thinking) args.insert(args.end(), {"-c", "model_reasoning_effort=none"});
  args.insert(args.end(), {"--skip-git-repo-check", "--ephemeral", "--ignore-user-config",
                           "--ignore-rules", "-s"});
  // This is the value of the "-s" that ends the list above, so nothing may be inserted between the
  // two.
  args.emplace_back(workspace_write ? "workspace-write" : "read-only");
  if (policy.kind == RunKind::AgentWithoutTools)
    for (const auto feature : kDisabledFeatures)
      args.insert(args.end(), {"--disable", std::string(feature)});
  // The library server is configured only when the run has tools, at least one tool is allowed and
  // a server is given; otherwise its settings are left out entirely.
  if (with_tools && grants && !grants->allowed_tools.empty() && grants->library_server) {
    const auto& server = *grants->library_server;
    const std::string prefix = "mcp_servers." + std::string(claude_cli::kLibraryServerName);
    // Writes the arguments as one array text: a and b"c become ["a","b\"c"]. Escaping each one
    // keeps a quote or backslash inside it from ending its literal early.
    std::string list = "[";
    for (std::size_t i = 0; i < server.args.size(); ++i) {
      if (i > 0) list += ',';
      list += json_literal(server.args[i]);
    }
    list += ']';
    args.insert(args.end(), {"-c", prefix + ".command=" + json_literal(server.program), "-c",
                             prefix + ".args=" + list});
  }
  // Network access needs a writable workspace and at least one command grant, so a read-only run
  // is never given it.
  if (workspace_write && !policy.command_grants.empty())
    args.insert(args.end(), {"-c", "sandbox_workspace_write.network_access=true"});
  args.insert(args.end(), {"-c", "features.apps=false"});
  // The setting is passed in both cases, so a run without tools states "disabled" even if the
  // policy asks for web search.
  args.insert(args.end(), {"-c", with_tools && policy.web_search ? "web_search=cached"
                                                                 : "web_search=disabled"});
  args.insert(args.end(), {"-C", to_valid_utf8(policy.work_folder)});
  return args;
}

std::vector<StreamEvent> codex_stream_events(std::string_view line) {
  auto read = read_line(line);
  if (!read) return {};
  if (read->type == "item.completed" && read->item && read->item->text) {
    // A finished message arrives as one text, so a single line yields both events, the start
    // before the text.
    if (read->item->type == "agent_message")
      return {{StreamEventKind::MessageStart, {}}, {StreamEventKind::Text, *read->item->text}};
    if (read->item->type == "reasoning") return {{StreamEventKind::Thinking, *read->item->text}};
    return {};
  }
  if (read->type == "turn.failed" && read->error_message)
    return {{StreamEventKind::Error, unwrap_error_message(std::move(*read->error_message))}};
  return {};
}

std::vector<ToolEvent> codex_tool_events(std::string_view line) {
  const auto read = read_line(line);
  // Only completed items count, so lines of other types about the same item add no second event.
  if (!read || read->type != "item.completed" || !read->item) return {};
  const CodexItem& item = *read->item;
  if (item.type == "web_search") return {ToolDone{ToolCategory::Search}};
  // One item can cover several files: three entries in `changes` give three Edit events, and a
  // missing or empty list gives none.
  if (item.type == "file_change")
    return std::vector<ToolEvent>(item.changes, ToolDone{ToolCategory::Edit});
  if (item.type == "command_execution") return {ToolDone{ToolCategory::Shell}};
  if (item.type == "mcp_tool_call") {
    // A missing status is taken as completed; any other status yields no event.
    if (item.status && *item.status != "completed") return {};
    // Comparing an absent server with the name is simply false, but the tool is dereferenced and
    // must be tested first. A known tool name on another server counts as Other.
    const bool library = item.server == claude_cli::kLibraryServerName && item.tool &&
                         claude_cli::known_library_tool(*item.tool);
    return {ToolDone{library ? ToolCategory::LibraryLookup : ToolCategory::Other}};
  }
  return {};
}

} // namespace vorma::app::llm::codex_cli
