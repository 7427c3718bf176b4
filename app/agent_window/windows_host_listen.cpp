#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

bool AssistantWindows::press_for_live_meeting(AppHandle& app) {
  return AssistantCore::press_for_live_meeting(app);
}

} // namespace vorma::app::agent_window
