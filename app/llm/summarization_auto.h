// The automatic summary after a meeting (a recording's end, a split or a
// merge, or an automatic summary reaching the queue's front): claims the
// slot or finds it busy, applies the skip rules in their order, waits for
// the yield gate and the local model where needed, then runs the notes run
// or, when the notes were saved after the meeting ended, the metadata only.
//
//   auto outcome = post_meeting_task(app, id, {.held = true, .token = claim},
//                                    SummaryTrigger::Automatic);
//   if (outcome == AutoSummaryOutcome::Busy) enqueue_summary(app, id);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/llm/summarization_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

enum class AutoSummaryOutcome : std::uint8_t {
  Completed = 0,    // a run finished while holding the slot
  NothingToAdd = 1, // skipped, off, failed or displaced; nothing waits
  Superseded = 2,   // the slot runs this meeting under another claim
  Busy = 3,         // deferred behind another run; hand it to enqueue_summary
  Waiting = 4,      // held by the yield gate
};
std::string_view outcome_name(AutoSummaryOutcome outcome);

// `held`: the caller already holds the slot for this meeting under `token`.
struct SlotClaim {
  bool held = false;
  std::uint64_t token = 0;
};

// Blocks. The whole post-meeting summary step; when it is finished for good
// (Completed, NothingToAdd) the post work is marked done.
AutoSummaryOutcome post_meeting_task(AppHandle& app, std::string_view meeting_id, SlotClaim claim,
                                     SummaryTrigger trigger);

// The body of the task the queue starts for a queued automatic summary; the
// slot already holds `run_token`. Blocks.
void queued_auto_summary_task(AppHandle& app, std::string meeting_id, std::uint64_t run_token,
                              std::optional<CancelWatch> abort);

// The three columns the decision reads; nothing when the meeting is gone.
struct AutoDecisionInputs {
  std::optional<double> ended_at;
  std::optional<std::string> summary_profile_id;
  std::optional<bool> auto_summarize; // nothing: follow the setting
};
Result<std::optional<AutoDecisionInputs>> read_auto_decision_inputs(AppHandle& app,
                                                                    std::string_view meeting_id);

// The recording session is bound to this meeting.
bool is_meeting_in_recording(AppHandle& app, std::string_view meeting_id);

enum class AutoSummarySkipReason : std::uint8_t {
  DisabledInSettings = 0,
  DisabledForMeeting = 1,
  NoModelConfigured = 2,
  NoSegments = 3,
  SegmentFetchFailed = 4,
  MeetingMissing = 5,
  StillRecording = 6,
};

// Logs the skip, releases the slot when `run_token` holds it and only then
// sends "llm:auto-summarize-skipped" {"meetingId", "reason"}.
void emit_auto_summarize_skipped(SummarizationState& state, AppHandle& app,
                                 std::string_view meeting_id, std::uint64_t run_token,
                                 AutoSummarySkipReason reason);

} // namespace vorma::app::llm
