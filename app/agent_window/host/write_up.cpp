#include "app/agent_window/host/write_up.h"

namespace vorma::app::agent_window {

Status meeting_ended(AppHandle&, const std::shared_ptr<TurnCore>&, const settings::AgentProfile&,
                     const MeetingRef&) {
  return fail(std::string(kNothingSaidInMeeting));
}

} // namespace vorma::app::agent_window
