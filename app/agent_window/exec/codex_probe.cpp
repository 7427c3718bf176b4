#include "app/agent_window/exec/codex_probe.h"

#include "app/agent_window/runner/runner.h"

namespace vorma::app::agent_window {

bool codex_features_complete(std::string_view) { return false; }

Status CodexProbe::check(const settings::AgentProfile&, CliToolFinder&, const PathValue&,
                         std::chrono::milliseconds) {
  return {};
}

Status check_assistant_backend(const settings::AgentProfile&, const RunEnvironment&, CodexProbe&) {
  return {};
}

} // namespace vorma::app::agent_window
