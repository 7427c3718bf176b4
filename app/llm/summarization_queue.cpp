/*
 * Moves summary requests between `deferred`, `queue`, `held` and the single running slot, and
 * starts the tasks of runs that get the slot. Each transition happens under the slot lock and puts
 * a record with a run token in place; the lock is then released and the task launched with that
 * token. A run that ends hands its token to finish_run, which frees the slot only on a match and
 * passes it to the next queued request. Take-outs and replacements work by changing the record, so
 * the old run's token stops matching.
 */
#include "app/llm/summarization_queue.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/export/actions/runner.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/llm/summarization.h"
#include "app/llm/summarization_auto.h"
#include "app/llm/summarization_outcome.h"
#include "app/meetings/meeting_reads.h"
#include "app/meetings/post_work.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "vorma-core/log.h"

namespace vorma::app::llm {
namespace {

constexpr std::string_view kTarget = "vorma_app::llm::summarization_queue";

// Serves both `held` and `deferred`. It removes every entry equal to the id and leaves the list
// unchanged when there is none.
template <class List> void erase_meeting(List& list, std::string_view meeting_id) {
  list.erase(std::remove(list.begin(), list.end(), meeting_id), list.end());
}

void erase_queue_items(std::deque<SummaryQueueItem>& queue, std::string_view meeting_id) {
  std::erase_if(queue, [&](const SummaryQueueItem& item) { return item.meeting_id == meeting_id; });
}

bool queue_holds(const std::deque<SummaryQueueItem>& queue, std::string_view meeting_id) {
  return std::ranges::any_of(
      queue, [&](const SummaryQueueItem& item) { return item.meeting_id == meeting_id; });
}

// The body of a manual, queued manual or retried run's task.
void queued_manual_run_task(AppHandle& app, const std::string& meeting_id, std::uint64_t run_token,
                            const ExplicitRequest& request, SummaryTrigger trigger,
                            const CancelSource& abort) {
  // A queued request may have waited long: its meeting may be gone or be
  // recording again.
  if (trigger == SummaryTrigger::QueuedManual || trigger == SummaryTrigger::Retry) {
    auto state = summary_state_of(app);
    auto inputs = read_auto_decision_inputs(app, meeting_id);
    // Only a read that succeeded and found no meeting skips the run; a failed read falls through,
    // so a database error alone does not drop the request.
    if (inputs && !*inputs) {
      if (state)
        emit_auto_summarize_skipped(*state, app, meeting_id, run_token,
                                    AutoSummarySkipReason::MeetingMissing);
      return;
    }
    if (is_meeting_in_recording(app, meeting_id)) {
      if (state)
        emit_auto_summarize_skipped(*state, app, meeting_id, run_token,
                                    AutoSummarySkipReason::StillRecording);
      return;
    }
  }
  run_summary(app, RunRequest{.meeting_id = meeting_id,
                              .profile_id = request.profile_id,
                              .prompt_id = request.prompt_id,
                              .run_token = run_token,
                              .trigger = trigger,
                              .abort = abort.watch()});
}

// Separates runs whose notes were already saved, since only that outcome leads to post-meeting
// actions. A saved Queued run gives TakenCancelledAfterSave, while a saved Automatic or Manual one
// gives TakenCancelled. The chapter_run test matters for take_out_for_settings, which does not
// filter chapter runs out beforehand.
TakeOutcome cancelled_outcome(const SummaryRunRecord& record) {
  const bool queued = record.trigger == SummaryTrigger::Queued ||
                      record.trigger == SummaryTrigger::QueuedManual ||
                      record.trigger == SummaryTrigger::Retry;
  if (record.saved && queued && !record.chapter_run)
    return TakenCancelledAfterSave{record.meeting_id};
  return TakenCancelled{record.meeting_id};
}

void emit_cancelled(AppHandle& app, std::string_view meeting_id) {
  nlohmann::ordered_json payload{{"meetingId", meeting_id}};
  (void)database::emit_to_windows(app, "llm:cancelled", payload);
}

} // namespace

void launch_run_task(AppHandle& app, std::function<void()> task) {
  if (auto launcher = app.managed<SummaryRunLauncher>()) {
    launcher->launch(std::move(task));
    return;
  }
  app.runtime().spawn_blocking(std::move(task));
}

// Hands out shared ownership, so a caller's state stays alive for the whole call even if the
// application lets go of it meanwhile.
std::shared_ptr<SummarizationState> summary_state_of(const AppHandle& app) {
  auto state = app.state();
  return state ? state->summary_queue : nullptr;
}

std::optional<std::uint64_t> claim_summarize_slot(SummarizationState& state,
                                                  std::string_view meeting_id, bool chapter_run,
                                                  SummaryTrigger trigger) {
  auto slot = state.lock_slot();
  // Never displaces a run, not even one of the same meeting; claim_or_queue_summary is the path
  // that does.
  if (slot->running) return std::nullopt;
  // A chapter run does not produce the notes a held meeting waits for, so its entry has to stay.
  if (!chapter_run) erase_meeting(slot->held, meeting_id);
  slot->running = state.new_run_record(meeting_id, chapter_run, trigger);
  return slot->running->run_token;
}

void enqueue_summary(AppHandle& app, std::string_view meeting_id) {
  auto state = summary_state_of(app);
  if (!state) return;
  auto slot = state->lock_slot();
  // The size before and after the erase tells whether the meeting was deferred. With `deferred`
  // holding a and b, a call for b goes from 2 to 1 and proceeds; a second call stays at 1 and
  // stops, so one deferral yields at most one start.
  const auto before = slot->deferred.size();
  erase_meeting(slot->deferred, meeting_id);
  if (slot->deferred.size() == before) {
    slot.unlock();
    log::info(kTarget, "Not queueing {} — no longer pending", meeting_id);
    return;
  }
  erase_meeting(slot->held, meeting_id);
  if (!slot->running) {
    // The record goes in before the lock is released, so no other claim can take the free slot
    // between the check and the start.
    slot->running = state->new_run_record(meeting_id, false, SummaryTrigger::Queued);
    const std::uint64_t token = slot->running->run_token;
    // Release before starting: a registered launcher may run the task at once, and a task that
    // reaches finish_run takes this same lock.
    slot.unlock();
    try_start_next(app, StartRequest{std::string(meeting_id), AutoRequest{}, token});
    return;
  }
  // A chapter regeneration of the meeting writes no notes: the summary still queues.
  if (slot->running->meeting_id == meeting_id && !slot->running->chapter_run) {
    slot.unlock();
    log::info(kTarget, "Not queueing {} — its own summary is already running", meeting_id);
    return;
  }
  if (!queue_holds(slot->queue, meeting_id))
    slot->queue.push_back(SummaryQueueItem{std::string(meeting_id), AutoRequest{}});
  slot.unlock();
  log::info(kTarget, "Queued auto-summarize for {} behind the running summary", meeting_id);
  emit_summary_queued(app, meeting_id, WaitReason::Summary);
}

ClaimOrQueue claim_or_queue_summary(SummarizationState& state, std::string_view meeting_id,
                                    SummaryTrigger trigger, const SummaryRequest& request) {
  auto slot = state.lock_slot();
  // Older entries go first, so the meeting ends up in one place only and a repeated request
  // replaces the earlier one, along with its profile and prompt.
  erase_meeting(slot->deferred, meeting_id);
  erase_meeting(slot->held, meeting_id);
  erase_queue_items(slot->queue, meeting_id);
  // Only the meeting id is compared, so a chapter run of the same meeting is replaced as well.
  if (slot->running && slot->running->meeting_id != meeting_id) {
    // Explicit requests run before automatic ones, in their own arrival order.
    auto first_auto = std::ranges::find_if(slot->queue, [](const SummaryQueueItem& item) {
      return std::holds_alternative<AutoRequest>(item.request);
    });
    // Inserting before the first automatic item keeps both groups in order: explicit X and
    // automatic A become X, Y, A when Y is requested. Without an automatic item the iterator is
    // the end and Y goes last. Retries count as explicit here, as they are not an AutoRequest.
    slot->queue.insert(first_auto, SummaryQueueItem{std::string(meeting_id), request});
    return ClaimOrQueue{.queued = true};
  }
  // Overwriting the record displaces an older run of this meeting: its token no longer matches, so
  // its finish_run returns false and it cannot free the new run's slot.
  slot->running = state.new_run_record(meeting_id, false, trigger);
  const std::uint64_t token = slot->running->run_token;
  slot.unlock();
  state.release_task(); // the same meeting's older run, if any
  state.rearm_cancel();
  return ClaimOrQueue{.queued = false, .run_token = token};
}

void try_start_next(AppHandle& app, StartRequest request) {
  auto state = summary_state_of(app);
  if (!state) {
    log::warn(kTarget, "Queued summary for {} dropped — AppState unavailable", request.meeting_id);
    return;
  }
  log::info(kTarget, "Starting queued summary for {}", request.meeting_id);
  // Automatic requests have their own task body; explicit and retried ones share
  // spawn_queued_manual_run.
  if (std::holds_alternative<AutoRequest>(request.request)) {
    RunTaskHandle handle;
    // Stored before the task can run, so a cancel arriving at any time finds it.
    state->store_task_handle(request.run_token, handle);
    launch_run_task(
        app, [&app, id = std::move(request.meeting_id), token = request.run_token,
              abort = handle.abort] { queued_auto_summary_task(app, id, token, abort.watch()); });
    return;
  }
  state->rearm_cancel();
  // A RetryRequest carries no choices, so the pointer is null and the run gets an empty
  // ExplicitRequest. The trigger is taken from the original request, before that difference is
  // lost.
  const ExplicitRequest* chosen = std::get_if<ExplicitRequest>(&request.request);
  spawn_queued_manual_run(app, request.meeting_id, request.run_token,
                          chosen ? *chosen : ExplicitRequest{}, queued_trigger(request.request));
}

void spawn_queued_manual_run(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                             ExplicitRequest request, SummaryTrigger trigger) {
  auto state = summary_state_of(app);
  if (!state) return;
  RunTaskHandle handle;
  state->store_task_handle(run_token, handle);
  // The task keeps its abort flag alive, so an abort stays visible to it
  // after the state lets the handle go.
  launch_run_task(app, [&app, id = std::string(meeting_id), run_token, request = std::move(request),
                        trigger, abort = handle.abort] {
    queued_manual_run_task(app, id, run_token, request, trigger, abort);
  });
}

// Needs the lock held by the caller, and a slot that is free or may be overwritten, as the running
// record is replaced without a check. An empty queue leaves the slot untouched.
std::optional<StartRequest> pop_queued(SummarizationState& state,
                                       SummarizationState::LockedSlot& slot) {
  if (slot->queue.empty()) return std::nullopt;
  SummaryQueueItem item = std::move(slot->queue.front());
  slot->queue.pop_front();
  slot->running = state.new_run_record(item.meeting_id, false, queued_trigger(item.request));
  // The moves come after new_run_record and queued_trigger, which still read the item's id and
  // request.
  return StartRequest{std::move(item.meeting_id), std::move(item.request),
                      slot->running->run_token};
}

void hold_meeting(SummarySlot& slot, std::string_view meeting_id, bool at_front) {
  // `meeting_id` must not view a string stored in `queue` or `deferred`: these erases would
  // destroy it while it is still needed below.
  erase_queue_items(slot.queue, meeting_id);
  erase_meeting(slot.deferred, meeting_id);
  // Queue and deferred entries are dropped even when the meeting is already held. Its position
  // does not change: with a, b held, asking for b at the front still leaves a, b.
  if (std::ranges::find(slot.held, meeting_id) != slot.held.end()) return;
  if (at_front)
    slot.held.emplace_front(meeting_id);
  else
    slot.held.emplace_back(meeting_id);
}

// Entries in `held` do not count, so a meeting that is only held gives false, as does one with
// only a chapter run. Call it with the slot locked.
bool is_summary_known(const SummarySlot& slot, std::string_view meeting_id) {
  if (slot.running && !slot.running->chapter_run && slot.running->meeting_id == meeting_id)
    return true;
  return queue_holds(slot.queue, meeting_id) ||
         std::ranges::find(slot.deferred, meeting_id) != slot.deferred.end();
}

std::optional<std::string> in_flight_summary_text(SummarizationState& state,
                                                  std::string_view meeting_id) {
  auto slot = state.lock_slot();
  if (slot->running && slot->running->meeting_id == meeting_id && !slot->running->chapter_run)
    return slot->running->in_flight_text;
  return std::nullopt;
}

std::optional<WaitReason> queued_wait_reason(SummarizationState& state,
                                             std::string_view meeting_id) {
  const std::uint8_t announced = state.announced_reason();
  auto slot = state.lock_slot();
  // `held` is checked first and so wins over the queue. The announced reason belongs to the whole
  // state and not to one meeting, so held meetings all report the same one.
  if (std::ranges::find(slot->held, meeting_id) != slot->held.end())
    return announced == kNoWaitReason ? WaitReason::OnCall : static_cast<WaitReason>(announced);
  if (queue_holds(slot->queue, meeting_id) ||
      std::ranges::find(slot->deferred, meeting_id) != slot->deferred.end())
    return WaitReason::Summary;
  return std::nullopt;
}

void emit_summary_queued(AppHandle& app, std::string_view meeting_id, WaitReason reason) {
  nlohmann::ordered_json payload{{"meetingId", meeting_id}, {"reason", wait_reason_wire(reason)}};
  (void)database::emit_to_windows(app, "llm:summary-queued", payload);
}

void summarize_meeting(AppHandle& app, std::string_view meeting_id, ExplicitRequest request,
                       SummaryTrigger trigger) {
  auto app_state = app.state();
  auto state = summary_state_of(app);
  if (!app_state || !state || !app_state->settings) return;

  std::optional<meetings::Meeting> meeting;
  if (app_state->db) {
    auto read = meetings::fetch_meeting(*app_state->db, meeting_id);
    // Without a database, or when the read fails, `meeting` stays empty: the profile is then
    // resolved without the meeting's own choice, and a failing retry shows no card.
    if (read && *read) meeting = std::move(**read);
  }
  const auto settings = app_state->settings->snapshot();
  // Serves as an early check: the resolved profile is not passed on, and the run receives the ids
  // from the request instead. An unresolvable model thus fails before the slot or queue is
  // touched.
  auto profile = resolve_summary_profile(settings->llm, request.profile_id,
                                         meeting ? meeting->summary_profile_id : std::nullopt);
  if (!profile) {
    if (trigger == SummaryTrigger::Retry && meeting)
      show_summary_failure_card(app, meeting_id, trigger);
    emit_llm_error(app, meeting_id, profile.error().message);
    return;
  }

  // A retry drops the given profile and prompt whether it waits or starts at once; the spawn below
  // passes an empty request for the same reason.
  const SummaryRequest queued_as =
      trigger == SummaryTrigger::Retry ? SummaryRequest(RetryRequest{}) : SummaryRequest(request);
  const ClaimOrQueue claim = claim_or_queue_summary(*state, meeting_id, trigger, queued_as);
  if (claim.queued) {
    log::info(kTarget, "Queued {} summary for {} behind the running one", trigger_name(trigger),
              meeting_id);
    emit_summary_queued(app, meeting_id, WaitReason::Summary);
    return;
  }
  spawn_queued_manual_run(app, meeting_id, claim.run_token,
                          trigger == SummaryTrigger::Retry ? ExplicitRequest{} : std::move(request),
                          trigger);
}

void start_post_meeting_actions(AppHandle& app, std::string_view meeting_id) {
  const auto state = app.state();
  if (!state || !state->db || !state->settings) return;
  exports::start_post_meeting_actions(app, state->db, *state->settings, meeting_id);
}

bool finish_run(SummarizationState& state, std::uint64_t run_token, AppHandle& app) {
  auto slot = state.lock_slot();
  // If the slot holds token 7 and the run with token 5 calls, nothing changes: no release, no
  // wake, no next start. An empty slot after a take-out is treated the same way.
  if (!slot->running || slot->running->run_token != run_token) return false;
  slot->running.reset();
  // The next request takes the slot under the same lock, so nothing can slip
  // in between the release and its start.
  std::optional<StartRequest> next = pop_queued(state, slot);
  slot.unlock();
  // Waiters are woken even when another request has just taken the slot, and before that request's
  // task is launched.
  state.wake_gate();
  if (next) try_start_next(app, std::move(*next));
  return true;
}

// Take-outs empty the slot without popping the queue, so this is the way to get waiting requests
// moving after one. With a run in the slot it does nothing, since that run's finish_run will pop
// the queue.
void kick_summary_queue(SummarizationState& state, AppHandle& app) {
  auto slot = state.lock_slot();
  if (slot->running) return;
  std::optional<StartRequest> next = pop_queued(state, slot);
  slot.unlock();
  if (next) try_start_next(app, std::move(*next));
}

TakeOutcome take_out_for_cancel(SummarizationState& state, std::string_view meeting_id) {
  auto slot = state.lock_slot();
  if (!slot->running || slot->running->meeting_id != meeting_id || slot->running->chapter_run)
    return NothingTaken{};
  SummaryRunRecord record = std::move(*slot->running);
  // Frees the slot but does not stop the task itself. The task can still reach finish_run, where
  // its token finds no match.
  slot->running.reset();
  return cancelled_outcome(record);
}

TakeOutcome take_out_for_settings(SummarizationState& state) {
  auto slot = state.lock_slot();
  // Takes whatever holds the slot, whichever meeting or trigger it belongs to.
  if (!slot->running) return NothingTaken{};
  SummaryRunRecord record = std::move(*slot->running);
  slot->running.reset();
  return cancelled_outcome(record);
}

TakeOutcome take_out_for_recording(SummarizationState& state, std::string_view meeting_id) {
  auto slot = state.lock_slot();
  if (!slot->running) return NothingTaken{};
  const SummaryRunRecord& running = *slot->running;
  const bool automatic =
      running.trigger == SummaryTrigger::Automatic || running.trigger == SummaryTrigger::Queued;
  // When m2 starts recording, an automatic run of m1 stays unless it is marked for the local
  // model; an automatic run of m2 is taken either way. Manual, queued manual and retried runs keep
  // the slot, even for the meeting being recorded.
  if (running.chapter_run || !automatic ||
      !(running.local_model_mark || running.meeting_id == meeting_id))
    return NothingTaken{};
  // Copied before the reset, because `running` refers into the record that the reset destroys.
  TakenForRecording taken{running.meeting_id, running.saved};
  slot->running.reset();
  // Done under the same lock as the release, so no other thread can find the meeting neither
  // running nor held.
  hold_meeting(*slot, taken.meeting_id, /*at_front=*/true);
  return taken;
}

// NothingTaken matches no branch, so callers can pass on the outcome of a take-out without
// checking it first.
void cancel_summaries_for_llm_change(AppHandle& app, const TakeOutcome& outcome) {
  if (const auto* taken = std::get_if<TakenCancelled>(&outcome)) {
    meetings::mark_post_work_done(app, taken->meeting_id);
    emit_cancelled(app, taken->meeting_id);
  } else if (const auto* saved = std::get_if<TakenCancelledAfterSave>(&outcome)) {
    meetings::mark_post_work_done(app, saved->meeting_id);
    emit_cancelled(app, saved->meeting_id);
    if (app.state()) start_post_meeting_actions(app, saved->meeting_id);
  } else if (const auto* recording = std::get_if<TakenForRecording>(&outcome)) {
    // Unlike the two cancels above, the post work is not marked done, because the meeting went
    // back to `held` instead of being dropped.
    emit_cancelled(app, recording->meeting_id);
    if (!recording->saved) emit_summary_queued(app, recording->meeting_id, WaitReason::OnCall);
  }
}

} // namespace vorma::app::llm
