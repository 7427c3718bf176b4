// A hold-to-talk press: while the user still speaks, a Claude Code child is
// started for the question to come (the warm child), so that the turn hands
// its prompt to a running child. Nothing is warmed while the assistant is
// off screen, for Codex, or while a turn works or waits.
//
//   press_turn(app, core, current_agent(state), host.ear_visible());
#pragma once

#include <memory>
#include <optional>

#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

void press_turn(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                const std::optional<settings::AgentProfile>& profile, bool on_screen);

} // namespace vorma::app::agent_window
