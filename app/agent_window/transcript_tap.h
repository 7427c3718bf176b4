// The transcript tap: a committed line that called on the assistant is handed
// to the host's ask operation as a task; a refusal on the way is shown on the
// bubble as "agent:error".
//
//   start_transcript_tap(app, profile, TapQuestion{text, asker});
#pragma once

#include <optional>
#include <string>

#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// What the trigger found: a question with its asker, or an address without one.
struct TapQuestion {
  std::string text;
  TurnAsker asker;
  // The line came from another voice than the user's microphone: its turn
  // runs with commands asked first, whatever the workspace allows.
  bool others = false;
};

void start_transcript_tap(AppHandle& app, settings::AgentProfile profile,
                          std::optional<TapQuestion> question);

} // namespace vorma::app::agent_window
