// Every transition of the summary slot and its queue: claims, the queue with
// explicit requests ahead of automatic ones, the start of queued runs, the
// take-outs of a cancel, a recording start and a settings change, and run
// completion, which hands the slot to the next request.
//
//   auto claim = claim_or_queue_summary(state, id, SummaryTrigger::Manual, ExplicitRequest{});
//   if (!claim.queued) spawn_queued_manual_run(app, id, claim.run_token, {}, SummaryTrigger::Manual);
//   ...
//   if (finish_run(state, token, app)) emit_llm_complete(app, id);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/llm/summarization_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// The application's summary state; null once the application state is gone
// (or before it is registered).
std::shared_ptr<SummarizationState> summary_state_of(const AppHandle& app);

// Where the tasks of started runs go: the blocking pool, unless one is
// registered on the handle (tests hold the tasks to look at the slot first).
class SummaryRunLauncher {
public:
  virtual ~SummaryRunLauncher() = default;
  virtual void launch(std::function<void()> task) = 0;
};

// Claims a free slot: unless `chapter_run`, drops the meeting from `held`;
// then a new running record. Nothing when a run holds the slot.
std::optional<std::uint64_t> claim_summarize_slot(SummarizationState& state,
                                                  std::string_view meeting_id, bool chapter_run,
                                                  SummaryTrigger trigger);

// Queues the automatic summary of a deferred meeting: started at once on a
// free slot, else queued behind the running one ("llm:summary-queued"
// "summary"). A meeting that is not deferred, or whose own summary runs, is
// left alone.
void enqueue_summary(AppHandle& app, std::string_view meeting_id);

struct ClaimOrQueue {
  bool queued = false;
  std::uint64_t run_token = 0; // meaningful when not queued
};
// The slot step of an explicit or retried request: queued ahead of every
// automatic item while another meeting runs; otherwise it takes the slot at
// once, cancelling a run of the same meeting.
ClaimOrQueue claim_or_queue_summary(SummarizationState& state, std::string_view meeting_id,
                                    SummaryTrigger trigger, const SummaryRequest& request);

// Starts the run of a request whose record was just placed in the slot.
void try_start_next(AppHandle& app, StartRequest request);

// Runs a summary or chapter task on the handle's launcher when one is set
// (tests hold started runs there), else on the blocking pool.
void launch_run_task(AppHandle& app, std::function<void()> task);

// Spawns the manual (or retried, or queued manual) run of `meeting_id` on the
// blocking pool, its task handle stored before it may proceed.
void spawn_queued_manual_run(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                             ExplicitRequest request, SummaryTrigger trigger);

// Moves the queue's oldest item into the slot (replacing whatever was
// there); callers start it with try_start_next after releasing the lock.
std::optional<StartRequest> pop_queued(SummarizationState& state,
                                       SummarizationState::LockedSlot& slot);

// Puts a meeting into `held` (front or back), dropping its queue items and
// deferred entries; a meeting already held keeps its place.
void hold_meeting(SummarySlot& slot, std::string_view meeting_id, bool at_front);

// The meeting is the running notes record, queued or deferred.
bool is_summary_known(const SummarySlot& slot, std::string_view meeting_id);

// The streamed text of the meeting's running notes run.
std::optional<std::string> in_flight_summary_text(SummarizationState& state,
                                                  std::string_view meeting_id);
// Why the meeting waits: its held reason ("onCall" before any announcement),
// "summary" when queued or deferred; nothing when it runs or is unknown.
std::optional<WaitReason> queued_wait_reason(SummarizationState& state,
                                             std::string_view meeting_id);

// "llm:summary-queued" {"meetingId", "reason"}.
void emit_summary_queued(AppHandle& app, std::string_view meeting_id, WaitReason reason);

// A manual (or retried) request: a model that cannot be resolved is
// reported as "llm:error" (and, for a retry, the failure card); otherwise the
// request takes the slot and starts, or waits ahead of automatic items.
void summarize_meeting(AppHandle& app, std::string_view meeting_id, ExplicitRequest request,
                       SummaryTrigger trigger);

// Starts the meeting's automatic post-meeting actions, detached.
void start_post_meeting_actions(AppHandle& app, std::string_view meeting_id);

// Gives the slot back when `run_token` still holds it: the next queued
// request takes the slot under the same lock and is started after release;
// waiters (the yield gate) are woken. False: the caller was displaced.
bool finish_run(SummarizationState& state, std::uint64_t run_token, AppHandle& app);

// When no run holds the slot, the oldest queued request takes it and starts.
void kick_summary_queue(SummarizationState& state, AppHandle& app);

// What taking a run out of the slot found, for `cancel_summaries_for_llm_change`.
struct NothingTaken {};
struct TakenCancelled {
  std::string meeting_id;
};
struct TakenCancelledAfterSave {
  std::string meeting_id;
};
struct TakenForRecording {
  std::string meeting_id;
  bool saved = false;
};
using TakeOutcome =
    std::variant<NothingTaken, TakenCancelled, TakenCancelledAfterSave, TakenForRecording>;

// Takes the meeting's running notes run out of the slot (llm_cancel).
TakeOutcome take_out_for_cancel(SummarizationState& state, std::string_view meeting_id);
// Takes any running notes run out (the last local-model consumer is gone).
TakeOutcome take_out_for_settings(SummarizationState& state);
// A recording of `meeting_id` begins: an automatic or queued run that is
// marked for the local model, or is for that meeting, goes to the front of
// `held`.
TakeOutcome take_out_for_recording(SummarizationState& state, std::string_view meeting_id);

// Finishes the reporting of a take-out (after `release_task`): post work
// done and "llm:cancelled", post-meeting actions after a saved queued run;
// for a recording, "llm:cancelled" and, unless saved, "llm:summary-queued"
// "onCall".
void cancel_summaries_for_llm_change(AppHandle& app, const TakeOutcome& outcome);

} // namespace vorma::app::llm
