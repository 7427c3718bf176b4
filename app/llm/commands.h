// The front end's summary and chapter commands: ask for a summary, cancel
// the running one, read what streams and what waits, read the saved notes
// with both, save an edited summary; read, edit and regenerate a meeting's
// chapters. Every body takes camelCase arguments and answers JSON.
//
//   {"llm_summarize", 20, Async, llm::llm_summarize_command},
//   {"llm_cancel", 20, Sync, llm::llm_cancel_command},
#pragma once

#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "app/content/chapters.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::llm {

// `meetingId`, `profileId`?, `promptId`?, `persistRecipe`? (absent: false).
// Stores the choice first when asked (a failed store starts nothing), then
// starts or queues the summary; model problems arrive as "llm:error" and
// the command still answers null.
CommandResult llm_summarize_command(CommandContext& call);
// `meetingId`: cancels the meeting's running notes run (not a chapter
// regeneration) and starts the next queued request; answers null.
CommandResult llm_cancel_command(CommandContext& call);
// `meetingId`: the text its running notes run has streamed, or null.
CommandResult llm_get_in_flight_content_command(CommandContext& call);
// `meetingId`: why its summary waits ("summary", "onCall", "meetingSoon",
// "afterCall"), or null (also while it runs).
CommandResult llm_is_summary_queued_command(CommandContext& call);
// `meetingId`: {"saved": the newest notes row or null, "inFlight", "queued"}.
CommandResult llm_summary_snapshot_command(CommandContext& call);
// `meetingId`, `content`: replaces the newest notes row's text and clears its
// cut-off mark; a meeting without notes changes nothing. Answers null.
CommandResult llm_update_summary_content_command(CommandContext& call);

// `meetingId`: the stored chapters, [] when there are none.
CommandResult llm_fetch_chapters_command(CommandContext& call);
// `meetingId`, `chapters`: stores the cleaned list as the user's own
// (unstamped) chapters; answers null.
CommandResult llm_update_chapters_command(CommandContext& call);
// `meetingId`: fresh chapters from the settings' summary model while holding
// the summary slot; true when stored, false when stopped or nothing stored.
CommandResult llm_regenerate_chapters_command(CommandContext& call);

// One chapter of a command argument: an object with string "timestamp" and
// "title" (other keys ignored), or a two-element array [timestamp, title].
Result<content::ChapterRecord> chapter_arg_from_json(const Json& value);
// An array of such chapters; the first bad element's error.
Result<std::vector<content::ChapterRecord>> chapters_arg_from_json(const Json& value);

} // namespace vorma::app::llm
