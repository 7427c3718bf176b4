// The notes run: one meeting's text and the chosen prompt go to the chosen
// model, the answer streams to the windows as "llm:token", is cleaned and
// stored as the meeting's notes with their provenance, and the metadata run
// follows inside the same hold of the summary slot.
//
//   // the caller holds the slot under `token`
//   bool done = run_summary(app, {.meeting_id = id, .run_token = token,
//                                 .trigger = SummaryTrigger::Manual});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/activity/activity_entry.h"
#include "app/llm/llm_server_kick.h"
#include "app/llm/summarization_state.h"
#include "app/settings/settings_llm.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

struct RunRequest {
  std::string meeting_id;
  std::optional<std::string> profile_id{}; // asked for explicitly
  std::optional<std::string> prompt_id{};  // asked for explicitly
  std::uint64_t run_token = 0;
  SummaryTrigger trigger = SummaryTrigger::Manual;
  std::optional<CancelWatch> abort{}; // the run task's abort flag, for its waits
};

// Blocks. True when the notes were stored and the run still held the slot
// at its end (the slot is then released and the next request started);
// false after a failure, a cancel or a displacement.
bool run_summary(AppHandle& app, RunRequest request);

// The explicit profile (or "That model is no longer configured. Pick another
// in Settings → LLMs."), else the meeting's when it still exists, else the
// settings' summary profile, else "No summary model is configured. Pick one
// in Settings → Summaries.".
Result<settings::LlmProfile>
resolve_summary_profile(const settings::LlmSettings& llm,
                        const std::optional<std::string>& explicit_profile_id,
                        const std::optional<std::string>& meeting_profile_id);

// The profile with `id`, or null.
const settings::LlmProfile* find_llm_profile(const settings::LlmSettings& llm, std::string_view id);

// The system message of every summary-type call.
std::string_view summary_guard_prompt();

// The prompt used when none is chosen or the chosen one is gone: id
// "builtin-summary", name "Default", kind summary.
const settings::NamedPrompt& builtin_summary_prompt();

// The prompt of a run: the first of the candidates (explicit, the meeting's,
// the settings') that names the built-in prompt or a summary prompt that
// still exists; else the built-in one.
settings::NamedPrompt choose_summary_prompt(const settings::LlmSettings& llm,
                                            const std::optional<std::string>& explicit_prompt_id,
                                            const std::optional<std::string>& meeting_prompt_id);

// The notes as stored: reasoning removed, trimmed, and a Markdown fence (no
// info string, "markdown" or "md") taken off when it is closed or the reply
// was cut off. Any other reply comes back trimmed.
std::string clean_summary_reply(std::string_view reply, bool cut_off);

// What the trigger changes: the model call's activity reason and the local
// model's start reason.
activity::ActivityReason activity_reason_of(SummaryTrigger trigger);
KickReason start_reason_of(SummaryTrigger trigger);

// "llm:started" {"meetingId", "metadataOnly"}.
void emit_llm_started(AppHandle& app, std::string_view meeting_id, bool metadata_only);

// Whether a generated title may replace the meeting's; a failed read is
// logged and answers false. Blocks.
bool read_title_provenance(AppHandle& app, std::string_view meeting_id);

} // namespace vorma::app::llm
