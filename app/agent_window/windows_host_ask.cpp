#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

Result<TurnState> AssistantWindows::ask_assistant(AppHandle& app, const AskRequest& ask) {
  return AssistantCore::ask_assistant(app, ask);
}
Result<bool> AssistantWindows::switch_target_check(AppHandle& app, std::string_view workspace_id,
                                                   std::string_view grants) {
  return AssistantCore::switch_target_check(app, workspace_id, grants);
}

} // namespace vorma::app::agent_window
