// How a summary run ends when it holds the slot no more or fails: the
// failure's report ("llm:error" and, for every trigger but a manual one, the
// summary-failure card), and the completion event.
//
//   finish_failed_summary(app, id, token, trigger, "Meeting not found");
//   emit_llm_complete(app, id);
#pragma once

#include <cstdint>
#include <string_view>

#include "app/llm/summarization_state.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// Releases the slot when `run_token` still holds it, marks the post work
// done, sends "llm:error" and (not for Manual) shows the failure card; a
// displaced run only logs.
void finish_failed_summary(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                           SummaryTrigger trigger, std::string_view error);

// "llm:error" {"meetingId", "error"}.
void emit_llm_error(AppHandle& app, std::string_view meeting_id, std::string_view error);

// The "summary.failed" card with its "Try again" action, detached.
void show_summary_failure_card(AppHandle& app, std::string_view meeting_id,
                               SummaryTrigger trigger);

// "llm:complete" {"meetingId"}.
void emit_llm_complete(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::llm
