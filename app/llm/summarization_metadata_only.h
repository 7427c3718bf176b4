// The automatic run of a meeting whose notes were already saved after it
// ended: only the title, chapters and action points are asked for again, the
// notes stay as they are.
//
//   if (notes_saved_after_end(app, id, trigger, inputs.ended_at))
//     done = run_metadata_only(app, state, {.meeting_id = id, .run_token = token, .trigger =
//     trigger});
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

// Blocks. Only a queued automatic step of an ended meeting whose newest notes
// row was stored at or after its end; a failed read means a full run.
bool notes_saved_after_end(AppHandle& app, std::string_view meeting_id, SummaryTrigger trigger,
                           std::optional<double> ended_at);

struct MetadataOnlyRun {
  std::string meeting_id;
  std::uint64_t run_token = 0;
  SummaryTrigger trigger = SummaryTrigger::Queued;
  std::optional<CancelWatch> abort{}; // ends the inputs' waits early
};

// Blocks; the caller holds the slot under `run_token`. "llm:started" with
// `metadataOnly` true, then the metadata run; true when it still held the
// slot at its end (the slot is released, the post work marked done and
// "llm:complete" sent). A profile or inputs failure goes through
// finish_failed_summary; a displaced run reports nothing.
bool run_metadata_only(AppHandle& app, SummarizationState& state, const MetadataOnlyRun& run);

} // namespace vorma::app::llm
