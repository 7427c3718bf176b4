/*
 * Passes calls from the recording side, the summary sink and the meeting commands on to the
 * summary queue, over the summary state found through the app handle. Methods that look the state
 * up themselves do nothing, or answer false or empty, when there is none. A recording's start
 * takes a run out of the slot, starts the next request and wakes the yield gate; its end stores
 * the time and wakes the gate again.
 */
#include "app/llm/summary_neighbours.h"

#include <memory>
#include <variant>

#include "app/export/actions/runner.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/llm/summarization_auto.h"
#include "app/llm/summarization_queue.h"
#include "app/llm/yield_gate_task.h"
#include "app/llm/yield_model.h"
#include "app/settings/store.h"

namespace vorma::app::llm {

// The time is stored before the wake, so whoever the gate wakes already finds the new end.
void SummaryAfterMeetingWork::note_recording_ended(double now) {
  auto state = summary_state_of(app_);
  if (!state) return;
  state->set_call_ended(now);
  state->wake_gate();
}

void SummaryAfterMeetingWork::cancel_summary_for_recording(AppHandle& app,
                                                           std::string_view meeting_id) {
  auto state = summary_state_of(app);
  if (!state) return;
  const TakeOutcome taken = take_out_for_recording(*state, meeting_id);
  // Only a run that was taken out is stopped: any other keeps its model.
  if (!std::holds_alternative<NothingTaken>(taken)) state->release_task();
  cancel_summaries_for_llm_change(app, taken);
  // Comes after the take-out, which frees the slot: with "earlier" taken out and "queued" waiting,
  // "queued" becomes the running record.
  kick_summary_queue(*state, app);
  state->wake_gate();
}

void SummaryAfterMeetingWork::yield_builtin_model_for_recording(AppHandle& app) {
  yield_model(app, /*force=*/true);
}

std::optional<std::uint64_t>
SummaryAfterMeetingWork::claim_summarize_slot(std::string_view meeting_id, std::uint8_t kind,
                                              std::uint8_t reason) {
  auto state = summary_state_of(app_);
  if (!state) return std::nullopt;
  // The cast checks no range, so `reason` must be a SummaryTrigger number; 1 gives Automatic.
  return llm::claim_summarize_slot(*state, meeting_id, /*chapter_run=*/kind != 0,
                                   static_cast<SummaryTrigger>(reason));
}

int SummaryAfterMeetingWork::post_meeting_task(AppHandle& app, std::string_view meeting_id,
                                               std::optional<std::uint64_t> claim) {
  // The flag tells a missing claim from a token of 0: nullopt becomes {false, 0}, a claim of 7
  // becomes {true, 7}.
  const AutoSummaryOutcome outcome = llm::post_meeting_task(
      app, meeting_id, SlotClaim{claim.has_value(), claim.value_or(0)}, SummaryTrigger::Automatic);
  return static_cast<int>(outcome);
}

void SummaryAfterMeetingWork::run_post_meeting_actions(AppHandle& app,
                                                       std::string_view meeting_id) {
  // The caller queues the meeting's summary only once every action has ended.
  const auto state = app.state();
  if (!state || !state->db || !state->settings) return;
  exports::run_post_meeting_actions(app, state->db, *state->settings, meeting_id);
}

void SummaryAfterMeetingWork::start_post_meeting_actions(AppHandle& app,
                                                         std::string_view meeting_id) {
  // Without the `llm::` the name would find this method and call itself without end.
  llm::start_post_meeting_actions(app, meeting_id);
}

void SummaryAfterMeetingWork::enqueue_summary(AppHandle& app, std::string_view meeting_id) {
  llm::enqueue_summary(app, meeting_id);
}

bool SlotSummaryRuns::append_if_current(std::uint64_t run_id, std::string_view piece) {
  auto state = summary_state_of(app_);
  return state && state->append_if_current(run_id, piece);
}

void SlotSummaryQueueHook::refresh_queued_summary_plan(AppHandle& app) {
  if (auto state = summary_state_of(app)) llm::refresh_queued_summary_plan(*state, app);
}

void register_summary_services(AppHandle& app) {
  // Each is registered under its interface, the type callers look it up by.
  app.manage<engine::AfterMeetingWork>(std::make_shared<SummaryAfterMeetingWork>(app));
  app.manage<SummaryRuns>(std::make_shared<SlotSummaryRuns>(app));
  app.manage<meetings::SummaryQueueHook>(std::make_shared<SlotSummaryQueueHook>());
}

} // namespace vorma::app::llm
