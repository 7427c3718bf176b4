#include "app/agent_window/prompt/invocation.h"

// Stand-in bodies until the invocation is written.
namespace vorma::app::agent_window {

std::string turn_system_prompt(const settings::AgentProfile&, const RunOptions&,
                               const llm::cli_agent::RunPolicy&,
                               const std::optional<McpRunConfig>&) {
  return {};
}
llm::cli_agent::RunPolicy turn_grants(const settings::AgentProfile&, const RunOptions&,
                                      const std::optional<McpRunConfig>&) {
  return {};
}
BuiltTurn build_turn_prompt(const llm::cli_agent::CliAgent&, const std::string& program_path,
                            const settings::AgentProfile& profile, const RunOptions& options,
                            const std::optional<std::string>&, const std::optional<McpRunConfig>&) {
  BuiltTurn built;
  built.invocation.command = {program_path};
  built.invocation.input_text = options.opening_text;
  built.invocation.folder = profile.dir;
  return built;
}
AgentInvocation assemble_invocation(const llm::cli_agent::CliAgent&, const std::string& program_path,
                                    const llm::cli_agent::RunPolicy& policy, const std::string&,
                                    const std::string& opening_text,
                                    const std::optional<std::string>&,
                                    const std::optional<std::string>&,
                                    const std::optional<llm::cli_agent::ToolGrants>&) {
  AgentInvocation invocation;
  invocation.command = {program_path};
  invocation.input_text = opening_text;
  invocation.folder = policy.work_folder;
  return invocation;
}

} // namespace vorma::app::agent_window
