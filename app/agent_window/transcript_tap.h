// The transcript tap: a committed line that called on the assistant is handed
// to the host's ask operation as a task; a refusal on the way is shown on the
// bubble as "agent:error".
//
//   start_transcript_tap(app, profile, TapQuestion{text, asker, others});
#pragma once

#include <optional>
#include <string>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// What the trigger found: a question with its asker, or an address without one.
struct TapQuestion {
  std::string text;
  TurnAsker asker; // the identified speaker; an empty id: none was identified
  // The line came from another voice than the user's microphone: its turn
  // runs with commands asked first, whatever the workspace allows.
  bool others = false;
  // The asker as the transcript names it: the speaker's label, else the
  // line's source ("microphone", "system"). Empty: the speaker's name, else
  // the channel's own word.
  std::string label{};
};

// Who asked, as the host's admission takes it: a line of another voice is
// asked on the call channel.
RequestAsker tap_asker(const TapQuestion& question);

// The tap's one call into the host (blocking until the host answered): the
// question asked with its asker, a refusal shown on the bubble; an address
// without a question changes nothing.
void run_transcript_tap(AppHandle& app, const settings::AgentProfile& profile,
                        const std::optional<TapQuestion>& question);

// The same as a task on the runtime.
void start_transcript_tap(AppHandle& app, settings::AgentProfile profile,
                          std::optional<TapQuestion> question);

} // namespace vorma::app::agent_window
