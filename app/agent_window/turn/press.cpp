/*
 * Turns a hold-to-talk press into at most one task that starts a child ahead of the question. The
 * checks run in order: core and profile, screen, backend, then a busy turn. The screen and backend
 * checks also release what the warm slot holds, while the other two leave the slot as it was.
 */
#include "app/agent_window/turn/press.h"

#include <utility>

#include "app/agent_window/exec/warm.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/host/turn_step.h"
#include "app/frame/app_handle.h"

namespace vorma::app::agent_window {

void press_turn(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                const std::optional<settings::AgentProfile>& profile, bool on_screen) {
  if (!core || !profile) return;
  WarmSlot& slot = core->run->warm;
  if (!on_screen) {
    slot.release_warm_wait("the assistant is not on screen");
    return;
  }
  if (profile->backend != settings::AgentBackend::ClaudeCode) {
    slot.release_warm_wait("only Claude Code turns are warmed");
    return;
  }
  if (core->slot.state().state.busy()) return;

  // The warm child must be what the held question's run will start: an
  // asked question from the user's microphone, spoken as the profile says.
  TurnRequest held{.asker = microphone_asker(), .kind = TurnKind::Asked, .cued = true};
  // The press number is taken now, not in the task: when two presses queue two tasks, the older
  // one can tell it was superseded.
  WarmRequest request{
      .claim = true,
      .number = slot.raise_press_count(),
      .profile = *profile,
      .kind = held.kind,
      .limit = access_for(held),
      .speaks = profile->speaks,
      .host = core->run,
      .environment = host_run_environment(app, *core),
  };
  core->start_task(app,
                   [request = std::move(request)]() mutable { warm_child(std::move(request)); });
}

} // namespace vorma::app::agent_window
