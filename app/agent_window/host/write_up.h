// The write-up of a meeting that ended: one "wrap" turn, never queued,
// that runs the agent without tools on every held line of the meeting in a
// private scratch folder, reads at most three next steps from its reply,
// keeps them for the bubble and shows an "agent.proposal" card when no
// meeting is being recorded.
//
//   if (auto ok = meeting_ended(app, core, profile, {meeting_id, generation}); !ok)
//     log(ok.error().message);   // "Nothing was said in that meeting.", "too short", "busy"
#pragma once

#include <memory>
#include <string_view>

#include "app/agent_window/assistant_host.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

struct TurnCore;

inline constexpr std::string_view kWriteUpQuestion = "The meeting ended. What now?";
inline constexpr std::string_view kTooShort = "too short";
inline constexpr std::string_view kNothingSaidInMeeting = "Nothing was said in that meeting.";

Status meeting_ended(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                     const settings::AgentProfile& profile, const MeetingRef& meeting);

} // namespace vorma::app::agent_window
