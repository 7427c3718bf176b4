#include "app/agent_window/press.h"
#include "app/agent_window/windows_host.h"

namespace vorma::app::agent_window {

// In a recorded meeting a hold takes its words from the meeting's own
// transcript; elsewhere the caller opens the question microphone.
bool AssistantWindows::press_for_live_meeting(AppHandle& app) { return begin_press(app, *parts_); }

} // namespace vorma::app::agent_window
