// The engine's tap into the assistant: every committed line of the meeting
// bound to the assistant is kept for hold-to-talk and the assistant's
// after-meeting work, and offered to the trigger; a line that addresses the
// assistant becomes a question (a line of another voice on the call runs its
// turn with every command asked first), a spoken stop stops the turn.
//
//   start_listening(app, parts);   // registers the tap as the engine's AssistantLink
#pragma once

#include <optional>

#include "app/agent_window/presence_worker.h"
#include "app/engine/engine_neighbours.h"

namespace vorma::app::agent_window {

// The code the engine sends when a recording session starts.
inline constexpr int kEngineSessionStarted = 3;

// The presence worker's reason for an engine code; none for a code it has
// no reason for.
std::optional<PresenceReason> presence_reason_of_engine(int code);

class AssistantTap final : public engine::AssistantLink {
public:
  // The trigger guards against the assistant's own voice itself.
  bool skips_tap_when_deaf() override { return false; }
  void tap_committed_line(AppHandle& app, engine::AssistantLine line) override;
  void wake_presence_worker(AppHandle& app, int reason) override;
  void notify_engine_ready(AppHandle&) override {}
};

} // namespace vorma::app::agent_window
