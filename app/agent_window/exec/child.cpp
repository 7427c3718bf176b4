#include "app/agent_window/exec/child.h"

// Stand-in bodies until the child's start and supervision are written.
namespace vorma::app::agent_window {

Result<PreparedCommand> prepare_agent_command(AgentInvocation invocation,
                                              const std::filesystem::path&) {
  PreparedCommand prepared;
  prepared.command = std::move(invocation.command);
  prepared.environment = std::move(invocation.environment);
  prepared.folder = std::move(invocation.folder);
  prepared.interactive = invocation.interactive;
  prepared.system_prompt = std::move(invocation.system_prompt);
  return prepared;
}

struct StderrCollector::Shared {};
StderrCollector::StderrCollector(process::OwnedFd) {}
StderrCollector::~StderrCollector() = default;
StderrCollector::StderrCollector(StderrCollector&&) noexcept = default;
StderrCollector& StderrCollector::operator=(StderrCollector&&) noexcept = default;
std::string StderrCollector::take() { return {}; }

SpawnedChild::~SpawnedChild() = default;

Result<SpawnedChild> spawn_agent_child(const PreparedCommand&,
                                       std::shared_ptr<mcp_bridge::AgentJobList>) {
  return fail("The assistant couldn't start: not built yet");
}
Status stop_child(SpawnedChild&) { return {}; }
ChildEnd finish_child(SpawnedChild&, const llm::CancelWatch&, std::chrono::milliseconds) {
  return {};
}
void observe_agent_line(const llm::cli_agent::CliAgent&, std::string_view,
                        const std::vector<llm::cli_agent::StreamEvent>&, ProgressSink&) {}
std::optional<BackendStatus> build_unready_cause(const llm::cli_agent::CliAgent&,
                                                 llm::CliSignInStatus) {
  return std::nullopt;
}
std::string unready_text(const llm::cli_agent::CliAgent&, const BackendStatus&) { return {}; }
OrderedJson delta_payload(std::string_view turn_id, std::string_view text, bool restart) {
  return {{"id", turn_id}, {"text", text}, {"restart", restart}};
}

} // namespace vorma::app::agent_window
