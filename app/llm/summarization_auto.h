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

#include "app/llm/summarization_auto_reads.h"
#include "app/llm/summarization_auto_skip.h"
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
// "Completed", "NothingToAdd", "Superseded", "Busy", "Waiting".
std::string_view outcome_name(AutoSummaryOutcome outcome);

// `held`: the caller already holds the slot for this meeting under `token`.
struct SlotClaim {
  bool held = false;
  std::uint64_t token = 0;
};

// Blocks. The whole post-meeting summary step; when it is finished for good
// (Completed, NothingToAdd) the meeting's people title is refreshed and its
// post work marked done. `abort` (the run task's flag) ends the step's waits.
AutoSummaryOutcome post_meeting_task(AppHandle& app, std::string_view meeting_id, SlotClaim claim,
                                     SummaryTrigger trigger,
                                     std::optional<CancelWatch> abort = std::nullopt);

// Blocks. Claims the slot (unless `claim` holds it), decides and runs; every
// failure ends in an outcome, a log line and, where the rules say, an event.
AutoSummaryOutcome auto_summarize(AppHandle& app, std::string_view meeting_id, SlotClaim claim,
                                  SummaryTrigger trigger,
                                  std::optional<CancelWatch> abort = std::nullopt);

// The body of the task the queue starts for a queued automatic summary; the
// slot already holds `run_token`. Blocks.
void queued_auto_summary_task(AppHandle& app, std::string meeting_id, std::uint64_t run_token,
                              std::optional<CancelWatch> abort);

// Superseded when the slot runs this meeting (chapter runs aside), else
// Waiting when the yield gate holds it, else `fallback`.
AutoSummaryOutcome locate_meeting_run(SummarizationState& state, std::string_view meeting_id,
                                      AutoSummaryOutcome fallback);

} // namespace vorma::app::llm
