#include "app/llm/summarization_outcome.h"

namespace vorma::app::llm {

void finish_failed_summary(AppHandle&, std::string_view, std::uint64_t, SummaryTrigger,
                           std::string_view) {}
void emit_llm_error(AppHandle&, std::string_view, std::string_view) {}
void show_summary_failure_card(AppHandle&, std::string_view, SummaryTrigger) {}
void emit_llm_complete(AppHandle&, std::string_view) {}

} // namespace vorma::app::llm
