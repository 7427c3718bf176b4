// The metadata run: one more call to the summary's model for a title,
// chapters and action points as one JSON object, each part written in its
// own place behind its own check that the run still holds the slot; and the
// chapter clean-up that every model-made chapter list goes through.
//
//   run_metadata(app, {.meeting_id = id, .run_token = token, .profile = profile,
//                      .inputs = &inputs, .keys = {.title = true, .chapters = true}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity/activity_entry.h"
#include "app/content/chapters.h"
#include "app/llm/chapters_regenerate.h"
#include "app/llm/streaming.h"
#include "app/llm/structured_prompt.h"
#include "app/llm/summarization_inputs.h"
#include "app/settings/settings_llm.h"
#include "app/transcript/segments.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

struct MetadataRequest {
  std::string meeting_id;
  std::uint64_t run_token = 0;
  settings::LlmProfile profile;
  const SummaryInputs* inputs = nullptr; // not rebuilt; outlives the call
  MetadataKeys keys;
};

// Blocks; reports nothing: every failure is logged and the other parts go on.
// Chapters the user edited are kept; the title only replaces one the user
// did not give.
void run_metadata(AppHandle& app, const MetadataRequest& request);

// Blocks. The metadata exchange for `keys` (at least one): the guard prompt,
// then the meeting text with the task; the schema as response format where
// the provider takes one. The reply is gathered without token events.
Result<ChatReply> ask_for_metadata(AppHandle& app, const settings::LlmProfile& profile,
                                   const SummaryInputs& inputs, MetadataKeys keys,
                                   activity::ActivityReason reason, std::string_view meeting_id,
                                   CancelWatch cancel);

// Keeps the chapters that start within the transcript (its largest segment
// end; 0 without segments), then sort_dedup_chapters; empty when none is left.
std::vector<content::ChapterRecord>
fit_chapters_to_duration(std::string_view meeting_id,
                         const std::vector<transcript::Segment>& segments,
                         std::vector<content::ChapterRecord> chapters);

// Stable sort by start, then one chapter per second (the first survives).
using content::sort_dedup_chapters;

} // namespace vorma::app::llm
