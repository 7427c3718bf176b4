#include "app/agent_window/window/switching.h"

namespace vorma::app::agent_window {

std::vector<SwitchGrant> switch_grants(std::span<const settings::AgentWorkspace>, std::string_view,
                                       const settings::AgentWorkspace&) {
  return {};
}
std::string switch_grants_sentence(std::span<const SwitchGrant>) { return {}; }
void emit_switch_offer(AppHandle&, std::string_view, std::string_view, std::string_view) {}
void start_switch_workspace_flow(AppHandle&, std::string, std::string) {}

} // namespace vorma::app::agent_window
