/*
 * Carries the steps of kept write-ups from open to queued, then through the status of the turn
 * that does them, or else to skipped or removal. The functions share one NextStepsStore and one
 * pattern: change the kept write-up under the store's mutex, build its shown copy there, release
 * the lock, then publish the copy. The mutex is not recursive, so holder_of needs it held by the
 * caller, while the functions that take it themselves must be called without it.
 */
#include "app/agent_window/host/next_steps.h"

#include <algorithm>
#include <utility>

#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/controls.h"
#include "app/agent_window/host/core.h"
#include "app/agent_window/host/proposed_kind.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/wrap/reply.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::turn::next_steps";

bool untouched(NextStepStatus status) {
  return status == NextStepStatus::Open || status == NextStepStatus::Skipped;
}
// Queued is clearable only when the assistant is switched off for a meeting; a new meeting clears
// by `untouched` and leaves queued steps alone.
bool clearable(NextStepStatus status) {
  return untouched(status) || status == NextStepStatus::Queued;
}

// A step of a turn that did run or was handed to one.
bool follows_a_turn(NextStepStatus status) {
  return status != NextStepStatus::Open && status != NextStepStatus::Skipped;
}

// A silent turn did finish, so its step counts as answered. Queued leaves the switch and shares
// the final return.
NextStepStatus step_status_of(TurnStatus status) {
  switch (status) {
  case TurnStatus::Working: return NextStepStatus::Running;
  case TurnStatus::Answered:
  case TurnStatus::Silent: return NextStepStatus::Answered;
  case TurnStatus::Failed: return NextStepStatus::Failed;
  case TurnStatus::Stopped: return NextStepStatus::Stopped;
  case TurnStatus::Queued: break;
  }
  return NextStepStatus::Queued;
}

void emit_all(AppHandle& app, TurnCore& core, const std::vector<AgentTurn>& turns) {
  for (const AgentTurn& turn : turns)
    core.events->turn(app, turn);
}

AgentTurn shown(const KeptWriteUp& kept) { return shown_write_up(kept.turn, kNothingToFollowUp); }

// Sets the step's status from `turn`; the write-up's shown form when it changed.
std::optional<AgentTurn> follow_turn(KeptWriteUp& kept, TurnNextStep& step, const AgentTurn& turn) {
  // An open or skipped step has no turn carrying it out, so a turn's status must not overwrite it.
  if (!follows_a_turn(step.status)) return std::nullopt;
  const NextStepStatus status = step_status_of(turn.status);
  // The same status from the same turn changes nothing, and returning none spares the caller a
  // repeated publish.
  if (step.status == status && step.turn == turn.id) return std::nullopt;
  step.status = status;
  step.turn = turn.id;
  return shown(kept);
}

// The assistant for the write-up's workspace from the current settings; the
// write-up's own set-up while the settings are not there.
std::optional<settings::AgentProfile> resolve_for(AppHandle& app, const KeptWriteUp& kept) {
  auto state = app.state();
  if (!state || !state->settings) return kept.profile;
  return settings::resolve_active_agent(state->settings->snapshot()->agents,
                                        kept.profile.workspace_id);
}

// Puts a step that a do could not hand to a turn back to "open".
void reopen(NextStepsStore& store, std::string_view step_id) {
  // Takes the lock afresh, since the step may have been cleared or moved on since it was queued.
  // Only a step that is still queued goes back to open.
  std::lock_guard lock(store.mutex);
  TurnNextStep* step = nullptr;
  if (store.holder_of(step_id, &step) && step->status == NextStepStatus::Queued)
    step->status = NextStepStatus::Open;
}

} // namespace

// Searches the oldest write-up first and sets `step` only on a match. Both pointers reach into
// `kept`, so use them before releasing the lock: another thread may drop the write-up afterwards.
KeptWriteUp* NextStepsStore::holder_of(std::string_view step_id, TurnNextStep** step) {
  for (KeptWriteUp& write_up : kept)
    for (TurnNextStep& one : write_up.turn.next_steps)
      if (one.id == step_id) {
        if (step) *step = &one;
        return &write_up;
      }
  return nullptr;
}

std::optional<std::uint64_t> current_session_generation(AppHandle& app) {
  auto state = app.state();
  if (!state || !state->session) return std::nullopt;
  // The temporary from lock_session() lives until the end of this expression, so the generation is
  // read before it is destroyed.
  return state->session->lock_session()->generation;
}

// Works on a copy, so the skipped steps stay in the store. A turn that had no steps to begin with
// also comes out silent with the note.
AgentTurn shown_write_up(const AgentTurn& turn, std::string_view note) {
  AgentTurn copy = turn;
  std::erase_if(copy.next_steps,
                [](const TurnNextStep& step) { return step.status == NextStepStatus::Skipped; });
  if (copy.next_steps.empty()) {
    copy.status = TurnStatus::Silent;
    copy.body = std::string(note);
  }
  return copy;
}

std::vector<OrderedJson> bubble_turn_snapshot(NextStepsStore& store) {
  std::vector<AgentTurn> copies;
  {
    // Only the copying needs the lock; the JSON is built after it is released, so other threads
    // wait less.
    std::lock_guard lock(store.mutex);
    for (const KeptWriteUp& kept : store.kept)
      copies.push_back(shown(kept));
  }
  std::vector<OrderedJson> out;
  out.reserve(copies.size());
  for (const AgentTurn& turn : copies)
    out.push_back(turn_json(turn));
  return out;
}

// Claims the step by marking it queued under the lock, then resolves the assistant and admits the
// turn without it. Of two simultaneous calls for one step, the second finds it no longer open and
// is refused. Each failure after the claim has to call reopen, or the step would stay queued with
// no turn behind it.
Result<TurnState> do_next_step(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                               std::string_view step_id) {
  NextStepsStore& store = core->next_steps;
  const std::optional<std::uint64_t> session = current_session_generation(app);
  KeptWriteUp write_up;
  TurnNextStep step;
  {
    std::lock_guard lock(store.mutex);
    // Raises the store to the live session's generation before comparing: a step of generation 1
    // with the session at 2 is refused, even if no write-up of meeting 2 has been kept yet.
    // Without a session the stored value decides.
    if (session && *session > store.generation) store.generation = *session;
    TurnNextStep* found = nullptr;
    KeptWriteUp* holder = store.holder_of(step_id, &found);
    if (!holder || found->status != NextStepStatus::Open) return fail(std::string(kStepGone));
    if (holder->generation != store.generation) return fail(std::string(kStepFromEarlierMeeting));
    found->status = NextStepStatus::Queued;
    // Copies are needed because `holder` and `found` may dangle once the lock is released.
    write_up = *holder;
    step = *found;
  }

  std::optional<settings::AgentProfile> profile = resolve_for(app, write_up);
  if (!profile) {
    reopen(store, step_id);
    return fail(std::string(kWorkspaceGone));
  }
  log::info(kTarget, "agent: doing a next step from meeting {}", write_up.meeting_id);
  const NextStepCommands commands = step_commands_for(*profile);
  auto kind = make_proposed_kind(app, core, *profile, step, write_up.meeting_id);
  // Runs without the store's lock, since following the admitted turn leads to update_step_status,
  // which takes the same mutex.
  Result<TurnState> admitted =
      admit_question(app, core, std::move(kind), step.title, {.kind = TurnKind::Proposed});
  if (!admitted) {
    reopen(store, step_id);
    return admitted;
  }

  std::optional<AgentTurn> now;
  {
    std::lock_guard lock(store.mutex);
    // Looks the step up again instead of using the earlier copy: its turn may have moved it on, or
    // a clearing may have removed the write-up, and then nothing is published.
    if (KeptWriteUp* holder = store.holder_of(step_id)) now = shown(*holder);
  }
  if (now) core->events->turn(app, *now);
  set_write_up_commands(app, *core, step_id, commands);
  return admitted;
}

Status skip_next_step(AppHandle& app, TurnCore& core, std::string_view step_id) {
  AgentTurn now;
  {
    std::lock_guard lock(core.next_steps.mutex);
    TurnNextStep* step = nullptr;
    KeptWriteUp* holder = core.next_steps.holder_of(step_id, &step);
    // Only an open step can be skipped, so an unknown id, a second skip and a step already being
    // done give the same refusal.
    if (!holder || step->status != NextStepStatus::Open) return fail(std::string(kStepGone));
    step->status = NextStepStatus::Skipped;
    now = shown(*holder);
  }
  core.events->turn(app, now);
  return {};
}

void update_step_status(AppHandle& app, TurnCore& core, std::string_view step_id,
                        const AgentTurn& turn) {
  // do_next_step has already marked the step queued. Letting this status through would store the
  // turn's id on the step and publish the write-up once more.
  if (turn.status == TurnStatus::Queued) return;
  std::optional<AgentTurn> now;
  {
    std::lock_guard lock(core.next_steps.mutex);
    TurnNextStep* step = nullptr;
    if (KeptWriteUp* holder = core.next_steps.holder_of(step_id, &step))
      now = follow_turn(*holder, *step, turn);
  }
  if (now) core.events->turn(app, *now);
}

void follow_stopped_turn(AppHandle& app, TurnCore& core, const AgentTurn& turn) {
  if (turn.kind != TurnKind::Proposed) return;
  std::optional<AgentTurn> now;
  {
    std::lock_guard lock(core.next_steps.mutex);
    // Matches by turn id, which follow_turn stores on the step; a step that is still queued has
    // none and is not found here. After the first change `now` is set and the remaining steps are
    // passed over.
    for (KeptWriteUp& kept : core.next_steps.kept)
      for (TurnNextStep& step : kept.turn.next_steps)
        if (step.turn == turn.id && !now) now = follow_turn(kept, step, turn);
  }
  if (now) core.events->turn(app, *now);
}

void set_write_up_commands(AppHandle& app, TurnCore& core, std::string_view step_id,
                           NextStepCommands commands) {
  std::optional<AgentTurn> now;
  {
    std::lock_guard lock(core.next_steps.mutex);
    KeptWriteUp* holder = core.next_steps.holder_of(step_id);
    if (!holder) return;
    bool changed = false;
    for (TurnNextStep& step : holder->turn.next_steps) {
      // Compared before the assignment below, otherwise no step would ever differ.
      changed = changed || step.commands != commands;
      step.commands = commands;
    }
    if (changed) now = shown(*holder);
  }
  if (now) core.events->turn(app, *now);
}

// Lets a caller that has only the id learn whether a clearing or the limit on kept write-ups has
// removed the step.
bool step_kept(NextStepsStore& store, std::string_view step_id) {
  std::lock_guard lock(store.mutex);
  return store.holder_of(step_id) != nullptr;
}

// Notes the running step's turn, removes what has not started, and stops the turn last, once the
// lock is free. The running step itself stays so that it can take the stopped status.
void clear_steps_for_meeting_off(AppHandle& app, TurnCore& core, std::string_view meeting_id) {
  std::optional<std::string> running;
  std::vector<AgentTurn> cleared;
  {
    std::lock_guard lock(core.next_steps.mutex);
    auto& kept = core.next_steps.kept;
    for (const KeptWriteUp& write_up : kept) {
      if (write_up.meeting_id != meeting_id || running) continue;
      for (const TurnNextStep& step : write_up.turn.next_steps)
        if (step.status == NextStepStatus::Running && step.turn) {
          running = step.turn;
          break;
        }
    }
    for (KeptWriteUp& write_up : kept) {
      if (write_up.meeting_id != meeting_id) continue;
      auto& steps = write_up.turn.next_steps;
      // Has to be worked out before the erase. A write-up with only skipped steps already went
      // silent when they were skipped, so it is dropped without being shown again.
      const bool shows = std::ranges::any_of(steps, [](const TurnNextStep& step) {
        return step.status == NextStepStatus::Open || step.status == NextStepStatus::Queued;
      });
      std::erase_if(steps, [](const TurnNextStep& step) { return clearable(step.status); });
      if (shows) cleared.push_back(shown_write_up(write_up.turn, kOffForThisMeeting));
    }
    std::erase_if(kept,
                  [](const KeptWriteUp& write_up) { return write_up.turn.next_steps.empty(); });
  }
  emit_all(app, core, cleared);
  // The turn may have ended after the lock was released, so the slot is checked again; otherwise
  // the stop could hit a different turn.
  if (running && core.slot.running_turn_id() == running) stop_turns(app, core);
}

void clear_steps_for_new_meeting(AppHandle& app, TurnCore& core) {
  const std::optional<std::uint64_t> current = current_session_generation(app);
  if (!current) return;
  std::vector<AgentTurn> cleared;
  {
    std::lock_guard lock(core.next_steps.mutex);
    for (KeptWriteUp& write_up : core.next_steps.kept) {
      // With the current generation at 2, write-ups of generation 1 are cleared and those of 2 are
      // left as they are.
      if (write_up.generation >= *current) continue;
      std::erase_if(write_up.turn.next_steps,
                    [](const TurnNextStep& step) { return untouched(step.status); });
      cleared.push_back(shown_write_up(write_up.turn, kStartedAnotherMeeting));
    }
  }
  emit_all(app, core, cleared);
}

} // namespace vorma::app::agent_window
