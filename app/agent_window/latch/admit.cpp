/*
 * Makes one assistant question out of the words the latch collected. A refusal goes to the log and
 * to the bubble, while success is just logged. The outcome is not returned, so the latch worker
 * carries on the same way after both.
 */
#include "app/agent_window/latch/admit.h"

#include <string>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/latch/events.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {
constexpr std::string_view kAdmitTarget = "agent_window::latch::admit";
} // namespace

void latch_admit(AppHandle& app, const settings::AgentProfile& profile, std::string_view text) {
  // Held for the whole call, so the state cannot go away during the admission.
  const std::shared_ptr<AppState> state = app.state();
  if (!state || !state->assistant) return;
  // The gate withdraws the turn it admitted when the switch went off meanwhile.
  auto admitted = state->assistant->ask_assistant(
      app, AskRequest{.profile = profile, .question = std::string(text), .after_meeting = true});
  if (admitted) {
    log::info(kAdmitTarget, "[agent] latch turn admitted");
    return;
  }
  const std::string& refusal = admitted.error().message;
  log::info(kAdmitTarget, "[agent] latch turn refused: {}", refusal);
  // If the bubble cannot be told either, the log is the last place left.
  if (auto shown = emit_agent_error(app, refusal); !shown)
    log::error(kAdmitTarget, "Failed to emit agent error: {}", shown.error().message);
}

} // namespace vorma::app::agent_window
