/*
 * Carries a meeting's assistant choice into the running program. reselect_assistant writes the
 * meeting row first and then goes through assistant_for_meeting, which swaps the session's copy
 * under the session lock, compares the old and new choice as resolved workspaces, and runs the
 * ChoiceSteps that the result calls for. merge_keeps_assistant_off sends both merged meetings down
 * the same path without writing a row. SelectionHook forwards to these three functions with the
 * program's own steps, and start_selection registers it with the app.
 */
#include "app/agent_window/selection.h"

#include <variant>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/next_steps.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/window/parts.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/option_commands.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::selection";

// The presence worker's reason for a meeting whose assistant changed, as the
// engine's link to the assistant numbers it.
constexpr int kPresenceMeeting = 3;

enum class LiveChange : std::uint8_t { NotLive, Same, Changed };

// Whether the live meeting's effective assistant changed: both choices
// resolved, compared by their workspaces.
LiveChange live_change(const settings::AgentSettings& agents,
                       const std::optional<AppliedChoice>& applied) {
  // apply_agent_choice gave nothing, so the session is bound to another meeting or to none.
  if (!applied) return LiveChange::NotLive;
  const auto before = resolve_agent_workspace(agents, applied->old_choice);
  const auto after = resolve_agent_workspace(agents, applied->new_choice);
  // Comparing ids instead of the raw choices keeps a change of wording from counting: with "ws-1"
  // active, going from no choice to "ws-1" is Same, while going from "ws-2" to no choice is
  // Changed.
  const bool same =
      (!before && !after) || (before && after && before->workspace_id == after->workspace_id);
  return same ? LiveChange::Same : LiveChange::Changed;
}

// An empty optional never equals a string, so an absent choice is not off. The match is exact:
// "None" and " none" count as workspace ids.
bool is_off(const std::optional<std::string>& choice) { return choice == kNoAssistantChoice; }

// Holds no host of its own: the steps that need one look it up through host_of at each call and do
// nothing when there is none. That is why a single static instance can serve every call.
class ProgramChoiceSteps final : public ChoiceSteps {
public:
  void stop_turn(AppHandle& app) override {
    if (auto host = host_of(app)) host->stop_current_turn(app);
  }
  void stop_latch(AppHandle& app) override {
    if (auto host = host_of(app)) host->latch_stop(app);
  }
  void note_meeting_choice(AppHandle&, std::string_view meeting_id, std::uint8_t kind) override {
    // The latch resolves the meeting's assistant itself when it opens.
    log::debug(kTarget, "agent: meeting {} now has assistant choice kind {}", meeting_id, kind);
  }
  void clear_next_steps(AppHandle& app, std::string_view meeting_id) override {
    // Either the window parts or their core may be absent, and the step is then skipped.
    const auto parts = window_parts(app);
    if (parts && parts->core) clear_steps_for_meeting_off(app, *parts->core, meeting_id);
  }
  void presence_meeting(AppHandle& app) override {
    engine::engine_neighbours_of(app).assistant->wake_presence_worker(app, kPresenceMeeting);
  }
  void warm_current_assistant(AppHandle& app) override {
    auto host = host_of(app);
    // An ear shown only for a meeting about to start warms nothing.
    if (host && !host->ear_held_for_meeting()) host->prepare_press(app);
  }
  void wake_host_tick(AppHandle& app) override {
    if (auto host = host_of(app)) host->host_tick_signal().notify();
  }
  void refresh_ear_look(AppHandle& app) override {
    if (auto host = host_of(app)) host->refresh_ear_look(app);
  }
  void resolve_profile(AppHandle& app) override { resolve_agent_profile(app); }

private:
  // Hands out a shared pointer, so the host stays alive for the length of the step that asked for
  // it. Null when the app has no state or the state has no assistant.
  static std::shared_ptr<AssistantHost> host_of(AppHandle& app) {
    const auto state = app.state();
    return state ? state->assistant : nullptr;
  }
};

// What the meeting commands and the calendar link reach of the selection.
class SelectionHook final : public meetings::MeetingAssistantHook {
public:
  void assistant_for_meeting(AppHandle& app, std::shared_ptr<AppState> state,
                             std::string meeting_id,
                             std::optional<std::string> workspace) override {
    // The namespace must be spelled out: inside the class the bare name finds this method, which
    // hides the free function. Leaving out the last argument selects program_choice_steps().
    agent_window::assistant_for_meeting(app, std::move(state), meeting_id, std::move(workspace));
  }
  Status reselect_assistant(AppHandle& app, std::shared_ptr<AppState> state, std::string meeting_id,
                            std::optional<std::string> workspace) override {
    return agent_window::reselect_assistant(app, std::move(state), meeting_id,
                                            std::move(workspace));
  }
  void merge_keeps_assistant_off(AppHandle& app, std::shared_ptr<AppState> state,
                                 std::string first_id, std::string second_id) override {
    agent_window::merge_keeps_assistant_off(app, std::move(state), first_id, second_id);
  }
};

} // namespace

std::uint8_t meeting_choice_kind(const std::optional<std::string>& choice, bool live) {
  // The live flag matters only for an off choice: "ws-2" and an absent choice both give 2 whether
  // or not the meeting is live.
  if (!is_off(choice)) return 2;
  return live ? 1 : 0;
}

std::optional<AppliedChoice> apply_agent_choice(session::SessionState& session,
                                                std::string_view meeting_id,
                                                std::optional<std::string> choice) {
  // The test is on last_meeting_id, not on the session's meeting_id field.
  if (session.last_meeting_id != meeting_id) return std::nullopt;
  // Both values are copied before the next line moves the new choice into the session. With the
  // two lines swapped, the old choice would be lost.
  AppliedChoice applied{session.agent_workspace_choice, choice};
  session.agent_workspace_choice = std::move(choice);
  return applied;
}

ChoiceSteps& program_choice_steps() {
  static ProgramChoiceSteps steps; // stateless
  return steps;
}

Status reselect_assistant(AppHandle& app, std::shared_ptr<AppState> state,
                          std::string_view meeting_id, std::optional<std::string> choice,
                          ChoiceSteps& steps) {
  if (!state || !state->db) return fail("The library database is not open");
  std::shared_ptr<database::DbPool> pool = state->db;
  // The blocking work owns copies of the pool pointer, the id and the choice; the choice is needed
  // again below. A failed write returns here, before the session, the steps or the windows are
  // touched.
  VORMA_TRY(run_blocking(app, [pool, id = std::string(meeting_id), choice]() -> Status {
    return meetings::set_meeting_agent_workspace(*pool, id, choice);
  }));
  assistant_for_meeting(app, state, meeting_id, std::move(choice), steps);
  // Announced last, so whoever reloads on this event finds the row and the session already
  // changed.
  database::emit_db_invalidated(app,
                                {database::DbDomain::Meetings, database::DbDomain::MeetingChrome,
                                 database::DbDomain::Upcoming});
  return {};
}

void assistant_for_meeting(AppHandle& app, std::shared_ptr<AppState> state,
                           std::string_view meeting_id, std::optional<std::string> choice,
                           ChoiceSteps& steps) {
  if (!state || !state->settings || !state->session) return;
  // One snapshot serves both resolutions, so a settings change arriving in between cannot make an
  // unchanged choice look changed.
  const auto now = state->settings->snapshot();
  const bool off = is_off(choice);
  std::optional<AppliedChoice> applied;
  {
    auto session = state->session->lock_session();
    applied = apply_agent_choice(*session, meeting_id, choice);
  }
  // Resolving and telling the host happen with the session unlocked.
  const LiveChange change = live_change(now->agents, applied);
  const bool live = change != LiveChange::NotLive;
  // Runs for every off choice on the live meeting, even when it was off before and the change
  // counts as Same. This is the only place where the latch is stopped; a move between workspaces
  // leaves it alone.
  if (off && live) {
    steps.stop_turn(app);
    steps.stop_latch(app);
  }
  // Told for every choice, also for a meeting that is not live. For such a meeting a workspace
  // choice ends here, with no further step.
  steps.note_meeting_choice(app, meeting_id, meeting_choice_kind(choice, live));
  if (off) steps.clear_next_steps(app, meeting_id);
  switch (change) {
  case LiveChange::NotLive:
    if (off) {
      steps.wake_host_tick(app);
      steps.refresh_ear_look(app);
    }
    break;
  case LiveChange::Same: steps.resolve_profile(app); break;
  case LiveChange::Changed:
    // For a move between workspaces this is the only stop of the turn. When the live meeting goes
    // from a workspace to off, it is the second, after the one above.
    steps.stop_turn(app);
    steps.presence_meeting(app);
    steps.warm_current_assistant(app);
    steps.wake_host_tick(app);
    steps.refresh_ear_look(app);
    steps.resolve_profile(app);
    break;
  }
}

void merge_keeps_assistant_off(AppHandle& app, std::shared_ptr<AppState> state,
                               std::string_view first_id, std::string_view second_id,
                               ChoiceSteps& steps) {
  if (!state || !state->db) return;
  std::shared_ptr<database::DbPool> pool = state->db;
  // The answer has two levels: an error when the read failed, and an empty optional when there is
  // no such row. They lead to opposite outcomes below.
  auto read = run_blocking<std::optional<meetings::Meeting>>(
      app, [pool, id = std::string(first_id)] { return meetings::fetch_meeting(*pool, id); });
  // A failed read only logs and falls through to the loop, so doubt counts as off. It must be
  // tested first, because the next condition dereferences the answer.
  if (!read) {
    log::warn(kTarget, "agent: merged meeting {} unread, taken as off: {}", first_id,
              read.error().message);
  } else if (!*read || !is_off((*read)->agent_workspace_id)) {
    // The kept meeting is gone or not off, so nothing is applied, even if the second meeting was
    // off.
    return;
  }
  // Each call locks the session by itself, and the session's copy changes only for the id that it
  // is bound to.
  for (std::string_view id : {first_id, second_id})
    assistant_for_meeting(app, state, id, std::string(kNoAssistantChoice), steps);
}

void start_selection(AppHandle& app) {
  // Registered under the interface type, so callers can reach the selection without knowing
  // SelectionHook.
  app.manage<meetings::MeetingAssistantHook>(std::make_shared<SelectionHook>());
}

} // namespace vorma::app::agent_window
