// One command-line coding agent (`claude`, `codex`) as a table of operations:
// how to start a run (program, arguments, environment, standard input) and
// how to read each line it prints. Each back end is one constant table with
// no state; every operation is a pure function that never fails, and a line
// a reader cannot read gives nothing.
//
//   const CliAgent& agent = claude_cli::claude_code_agent();
//   auto args = agent.command_line(model, thinking, policy, std::nullopt);
//   for (const auto& event : agent.stream_events(line)) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/llm/cli_agent/records.h"

namespace vorma::app::llm::cli_agent {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

class CliAgent {
public:
  virtual ~CliAgent() = default;

  // The program name looked up on the search path.
  virtual std::string_view command() const = 0;
  // The display name in messages.
  virtual std::string_view label() const = 0;
  // The model of a profile that names none.
  virtual std::string_view default_model() const = 0;
  // The arguments after the program.
  virtual std::vector<std::string> command_line(const std::optional<std::string>& model,
                                                bool thinking, const RunPolicy& policy,
                                                const std::optional<ToolGrants>& grants) const = 0;
  // The system prompt goes in a file whose path replaces the placeholder argument.
  virtual bool system_prompt_in_file() const = 0;
  // Variables added to the child's environment besides its search path.
  virtual EnvPairs env(bool thinking) const = 0;
  // What is written to the child's standard input first.
  virtual std::string stdin_message(std::string_view system_prompt, std::string_view user_text,
                                    const RunPolicy& policy) const = 0;

  // Readers of one standard-output line (without its line end).
  virtual std::optional<PermissionRequest>
  parse_permission_request(std::string_view line) const = 0;
  virtual std::uint32_t count_shell_calls(std::string_view line) const = 0;
  // The standard-input line that answers a permission request.
  virtual std::optional<std::string> answer_consent(std::string_view request_id,
                                                    bool allow) const = 0;
  virtual bool is_result_line(std::string_view line) const = 0;
  virtual bool is_system_line(std::string_view line) const = 0;
  virtual std::optional<TokenUsage> result_usage(std::string_view line) const = 0;
  virtual std::vector<ToolEvent> tool_events(std::string_view line) const = 0;
  virtual std::optional<PermissionDenial> permission_denial(std::string_view line) const = 0;
  virtual std::vector<StreamEvent> stream_events(std::string_view line) const = 0;
};

} // namespace vorma::app::llm::cli_agent
