/*
 * Describes the `claude` command to the code that runs command-line agents. One stateless object
 * answers what to start, with which arguments and environment, and what to write to standard
 * input; its line readers forward to the stream-json functions of this namespace. The argument
 * list has a common head and tail, with a middle part that depends on whether the run has tools.
 * The input format is decided twice, once for the arguments and once for the message, and both
 * places must agree.
 */
#include "app/llm/claude_cli/agent.h"

#include "app/llm/claude_cli/consent.h"
#include "app/llm/claude_cli/stream_json.h"
#include "app/llm/cli_agent/internal/json_fields.h"
#include "app/llm/prompt_file.h"
#include "vorma-core/utf8.h"

namespace vorma::app::llm::claude_cli {

namespace {

using namespace cli_agent;

// Shell commands are put to us as questions; nothing else changes.
constexpr std::string_view kAskForShellSettings = R"({"permissions":{"ask":["Bash"]}})";

// Copies each piece into an owned string, so the views passed in need to live only for the call.
void append(std::vector<std::string>& args, std::initializer_list<std::string_view> more) {
  for (const auto arg : more)
    args.emplace_back(arg);
}

class ClaudeCodeAgent final : public CliAgent {
public:
  std::string_view command() const override { return "claude"; }
  std::string_view label() const override { return "Claude Code"; }
  std::string_view default_model() const override { return "claude-sonnet-5"; }
  std::vector<std::string> command_line(const std::optional<std::string>& model, bool thinking,
                                        const RunPolicy& policy,
                                        const std::optional<ToolGrants>& grants) const override {
    return claude_command_line(model, thinking, policy, grants);
  }
  bool system_prompt_in_file() const override { return true; }
  // Thinking is switched from two sides: off sets this variable to 0, while on leaves the
  // environment alone and adds `--effort medium` to the arguments.
  EnvPairs env(bool thinking) const override {
    if (thinking) return {};
    return {{"MAX_THINKING_TOKENS", "0"}};
  }
  // The first parameter, the system prompt, is left unnamed because it reaches the command through
  // a file.
  std::string stdin_message(std::string_view, std::string_view user_text,
                            const RunPolicy& policy) const override {
    // This must stay the same condition that adds `--input-format stream-json` in
    // `claude_command_line`; otherwise the command would be told one format and sent the other.
    const bool stream_json = policy.kind == RunKind::AgentWithTools &&
                             (policy.ask_mode == AskMode::Ask || policy.stream_input);
    if (!stream_json) return std::string(user_text);
    const Json line = {
        {"type", "user"},
        {"message",
         {{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", user_text}}})}}}};
    // The line break ends the message. Breaks inside the user's text are escaped by the JSON, so
    // the whole message stays on one line.
    return internal::compact(line) + "\n";
  }

  // The `claude_cli::` prefix here and in the readers below is needed: without it the name would
  // find the member itself, which would call itself without end.
  std::optional<PermissionRequest> parse_permission_request(std::string_view line) const override {
    return claude_cli::parse_permission_request(line);
  }
  std::uint32_t count_shell_calls(std::string_view line) const override {
    return claude_cli::count_shell_calls(line);
  }
  std::optional<std::string> answer_consent(std::string_view request_id,
                                            bool allow) const override {
    return claude_cli::answer_consent(request_id, allow);
  }
  bool is_result_line(std::string_view line) const override {
    return claude_cli::is_result_line(line);
  }
  bool is_system_line(std::string_view line) const override {
    return claude_cli::is_system_line(line);
  }
  std::optional<TokenUsage> result_usage(std::string_view line) const override {
    return claude_cli::result_usage(line);
  }
  std::vector<ToolEvent> tool_events(std::string_view line) const override {
    return claude_cli::tool_events(line);
  }
  std::optional<PermissionDenial> permission_denial(std::string_view line) const override {
    return claude_cli::permission_denial(line);
  }
  std::vector<StreamEvent> stream_events(std::string_view line) const override {
    return claude_cli::stream_events(line);
  }
};

} // namespace

const CliAgent& claude_code_agent() {
  static const ClaudeCodeAgent agent;
  return agent;
}

// Only `Bypass` lifts the restriction; every other mode, `Ask` included, gets accepted edits
// together with `--restricted`.
void permission_mode_args(AskMode mode, std::vector<std::string>& args) {
  if (mode == AskMode::Bypass)
    append(args, {"--permission-mode", "bypassPermissions"});
  else
    append(args, {"--permission-mode", "acceptEdits", "--restricted"});
}

std::vector<std::string> claude_command_line(const std::optional<std::string>& model, bool thinking,
                                             const RunPolicy& policy,
                                             const std::optional<ToolGrants>& grants) {
  std::vector<std::string> args;
  append(args, {"-p", "--system-prompt-file", kPromptFilePlaceholder});
  if (model) append(args, {"--model", *model});
  if (thinking) append(args, {"--effort", "medium"});

  if (policy.kind != RunKind::AgentWithTools) {
    // No tools and no MCP servers: a plain answer.
    append(args, {"--tools", "", "--strict-mcp-config"});
  } else {
    // The names that follow are all values of `--tools`, so the optional ones must be added before
    // the next flag begins.
    append(args, {"--tools", "Read", "Grep", "Glob"});
    if (policy.allow_edits) append(args, {"Edit", "Write"});
    // Adds one `Bash` for each command grant without naming the command: grants for a, b and c
    // give `Bash Bash Bash`, and no grants leave the shell out.
    for (std::size_t i = 0; i < policy.command_grants.size(); ++i)
      args.emplace_back("Bash");
    if (policy.web_search) args.emplace_back("WebSearch");

    if (grants && grants->mcp_config)
      append(args, {"--mcp-config", to_valid_utf8(*grants->mcp_config)});

    std::vector<std::string> allowed;
    if (policy.web_search) allowed.emplace_back("WebSearch");
    if (grants) {
      allowed.insert(allowed.end(), grants->allowed_tools.begin(), grants->allowed_tools.end());
      // In ask mode the allow rules stay out: a rule such as `Bash(git status)` is dropped, while
      // the granted tool names are still passed.
      if (policy.ask_mode != AskMode::Ask)
        allowed.insert(allowed.end(), grants->allow_rules.begin(), grants->allow_rules.end());
    }
    // The flag is written only when it has values to carry; with no web search and no grants it is
    // left out.
    if (!allowed.empty()) {
      args.emplace_back("--allowedTools");
      args.insert(args.end(), allowed.begin(), allowed.end());
    }

    args.emplace_back("--strict-mcp-config");
    permission_mode_args(policy.ask_mode, args);
    // Asking needs both halves: the settings turn shell commands into questions, and the prompt
    // options bring those questions to the host over standard input and output.
    if (policy.ask_mode == AskMode::Ask)
      append(args, {"--settings", kAskForShellSettings, "--permission-prompts", "host",
                    "--permission-prompt-tool", "stdio"});
    else
      append(args, {"--permission-prompts", "none"});
    // Answers to questions travel over standard input, so ask mode needs the structured format
    // even when `stream_input` is off.
    if (policy.ask_mode == AskMode::Ask || policy.stream_input)
      append(args, {"--input-format", "stream-json"});
  }

  // Shared by every kind of run, since the line readers depend on the stream-json output asked for
  // here.
  append(args, {"--no-session-persistence", "--setting-sources", "", "--output-format",
                "stream-json", "--verbose", "--include-partial-messages"});
  return args;
}

} // namespace vorma::app::llm::claude_cli
