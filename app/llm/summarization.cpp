#include "app/llm/summarization.h"

namespace vorma::app::llm {

bool run_summary(AppHandle&, RunRequest) { return false; }

const settings::LlmProfile* find_llm_profile(const settings::LlmSettings& llm, std::string_view id) {
  for (const auto& profile : llm.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

Result<settings::LlmProfile> resolve_summary_profile(const settings::LlmSettings&,
                                                     const std::optional<std::string>&,
                                                     const std::optional<std::string>&) {
  return fail("No summary model is configured. Pick one in Settings → Summaries.");
}

std::string_view summary_guard_prompt() { return {}; }

activity::ActivityReason activity_reason_of(SummaryTrigger) {
  return activity::ActivityReason::SummaryManual;
}
KickReason start_reason_of(SummaryTrigger) { return KickReason::User; }

void emit_llm_started(AppHandle&, std::string_view, bool) {}
bool read_title_provenance(AppHandle&, std::string_view) { return false; }

} // namespace vorma::app::llm
