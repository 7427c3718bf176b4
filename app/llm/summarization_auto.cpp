#include "app/llm/summarization_auto.h"

namespace vorma::app::llm {

std::string_view outcome_name(AutoSummaryOutcome) { return "NothingToAdd"; }
AutoSummaryOutcome post_meeting_task(AppHandle&, std::string_view, SlotClaim, SummaryTrigger) {
  return AutoSummaryOutcome::NothingToAdd;
}
void queued_auto_summary_task(AppHandle&, std::string, std::uint64_t, std::optional<CancelWatch>) {}
Result<std::optional<AutoDecisionInputs>> read_auto_decision_inputs(AppHandle&, std::string_view) {
  return std::nullopt;
}
bool is_meeting_in_recording(AppHandle&, std::string_view) { return false; }
void emit_auto_summarize_skipped(SummarizationState&, AppHandle&, std::string_view, std::uint64_t,
                                 AutoSummarySkipReason) {}

} // namespace vorma::app::llm
