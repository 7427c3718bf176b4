#include "app/llm/yield_gate_task.h"

namespace vorma::app::llm {

std::optional<WaitReason> wait_reason_of(const GateVerdict&) { return std::nullopt; }
GateVerdict check_yield_gate(std::optional<double>, AppHandle&, std::optional<std::string_view>) {
  return {};
}
void mark_local_model_run(SummarizationState&, std::uint64_t) {}
void yield_summary_run(SummarizationState&, AppHandle&, std::string_view, std::uint64_t,
                       WaitReason) {}
void release_held_meetings(SummarizationState&, AppHandle&) {}
void refresh_queued_summary_plan(SummarizationState&, AppHandle&) {}
Status start_yield_gate(AppHandle&) { return {}; }

} // namespace vorma::app::llm
