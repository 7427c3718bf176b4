#include "app/agent_window/after_meeting.h"

namespace vorma::app::agent_window {

void on_meeting_ended(AppHandle&) {}

} // namespace vorma::app::agent_window
