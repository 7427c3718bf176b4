/*
 * Chooses which meetings the assistant's countdown may hold and passes a change of the hold to the
 * presence worker. Planning narrows the visible meetings to candidates and gives them, with the
 * ids of the upcoming ones, to the assistant in the application state. No hold is remembered here;
 * the caller hands the phase that planning or releasing returns to hold_ear_for_upcoming.
 */
#include "app/agent_window/upcoming_hold.h"

#include <memory>
#include <string>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/presence_worker.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/agent_identity.h"
#include "app/settings/settings.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "vorma_app::agent_window";
// A meeting pinned to this workspace id has no assistant.
constexpr std::string_view kNoAssistantWorkspace = "none";

} // namespace

PresenceWorker& presence_worker(AppHandle& app) {
  // Static, so the reference returned when no worker is registered stays valid after the call.
  static NoPresenceWorker none;
  // The handle keeps a registered worker alive for the life of the process.
  if (auto worker = app.managed<PresenceWorker>()) return *worker;
  return none;
}

std::vector<PendingMeeting> agent_for_upcoming_meetings(std::span<const meetings::Meeting> upcoming,
                                                        const settings::AgentSettings& agents) {
  std::vector<PendingMeeting> out;
  for (const meetings::Meeting& meeting : upcoming) {
    const auto& pinned = meeting.agent_workspace_id;
    // The unset case comes first because the next test reads through the optional.
    if (!pinned || *pinned == kNoAssistantWorkspace) continue;
    if (!settings::resolve_active_agent(agents, *pinned)) continue;
    out.push_back({meeting.id, meeting.title, meeting.started_at});
  }
  return out;
}

bool upcoming_hold_allowed(const settings::Settings& settings, bool session_busy) {
  if (!settings.agent_window_enabled || !settings.agent_window_before_meetings) return false;
  if (session_busy) return false;
  const auto& agents = settings.agents;
  return settings::resolve_active_agent(agents, agents.active_id.value_or("")).has_value();
}

CountdownOutcome plan_upcoming_hold(AppHandle& app, const settings::Settings& settings,
                                    std::span<const meetings::Meeting> upcoming,
                                    std::span<const meetings::Meeting> visible, double now) {
  const auto state = app.state();
  if (!state || !state->assistant) return {};
  // Without a session in the state, nothing counts as busy.
  const bool busy = state->session && session::session_active_or_starting(*state->session);

  std::vector<std::string> ids;
  ids.reserve(upcoming.size());
  for (const meetings::Meeting& meeting : upcoming)
    ids.push_back(meeting.id);
  std::vector<PendingMeeting> candidates;
  // When no hold is allowed the candidates stay empty, but planning still runs. Returning early
  // instead would leave a meeting held after a recording starts or a switch is turned off.
  if (upcoming_hold_allowed(settings, busy))
    candidates = agent_for_upcoming_meetings(visible, settings.agents);
  return state->assistant->plan_countdown(app, ids, candidates, now);
}

CountdownOutcome release_upcoming_hold(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->assistant) return {};
  return state->assistant->dismiss_countdown(app);
}

void hold_ear_for_upcoming(WindowPhase change, AppHandle& app) {
  // Planning runs on every pass, so stopping here keeps the log and the worker to one message per
  // change.
  if (change == WindowPhase::Unchanged) return;
  const bool held = change == WindowPhase::Entered;
  log::info(kTarget, "agent: {} the ear for a meeting about to start",
            held ? "holding" : "no longer holding");
  presence_worker(app).hold_for_upcoming(held);
}

} // namespace vorma::app::agent_window
