// The write-up of a meeting that ended: one "wrap" turn, never queued,
// that runs the agent without tools on every held line of the meeting in a
// private scratch folder, reads at most three next steps from its reply,
// keeps them for the bubble and shows an "agent.proposal" card when no
// meeting is being recorded.
//
//   if (auto ok = meeting_ended(app, core, profile, {meeting_id, generation}); !ok)
//     log(ok.error().message);   // "Nothing was said in that meeting.", "too short", "busy"
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/turn_host.h"
#include "app/agent_window/prompt/user_prompt.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

struct TurnCore;

inline constexpr std::string_view kWriteUpQuestion = "The meeting ended. What now?";
inline constexpr std::string_view kTooShort = "too short";
inline constexpr std::string_view kNothingSaidInMeeting = "Nothing was said in that meeting.";
inline constexpr std::string_view kWrapFolderPrefix = "vorma-wrap-";

Status meeting_ended(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                     const settings::AgentProfile& profile, const MeetingRef& meeting);

// What one write-up turn runs on: the meeting's lines, the set-up copied when
// it started, and the meeting with its generation.
struct WriteUpInputs {
  std::vector<TranscriptLine> lines{};
  settings::AgentProfile profile{};
  MeetingRef meeting{};
  // Whether the meeting is still the recording side's latest; none: its
  // session generation is still `meeting.generation`.
  std::function<bool()> still_current{};
};

// The turn host of one write-up turn (admitted by `meeting_ended`; tests
// settle it themselves).
std::shared_ptr<TurnHost> make_write_up_runner(AppHandle& app, std::shared_ptr<TurnCore> core,
                                               WriteUpInputs inputs);

} // namespace vorma::app::agent_window
