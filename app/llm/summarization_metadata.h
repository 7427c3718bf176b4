// The metadata run: one more call to the summary's model for a title,
// chapters and action points as one JSON object, each part written in its
// own place behind its own check that the run still holds the slot; and the
// regeneration of a meeting's chapters alone.
//
//   run_metadata(app, {.meeting_id = id, .run_token = token, .profile = profile,
//                      .inputs = &inputs, .keys = {.title = true, .chapters = true}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/content/chapters.h"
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
void run_metadata(AppHandle& app, const MetadataRequest& request);

// Keeps the chapters that start within the transcript (its largest segment
// end), then sort_dedup_chapters; empty when none is left.
std::vector<content::ChapterRecord>
fit_chapters_to_duration(std::string_view meeting_id,
                         const std::vector<transcript::Segment>& segments,
                         std::vector<content::ChapterRecord> chapters);

// Stable sort by start, then one chapter per second (the first survives).
std::vector<content::ChapterRecord> sort_dedup_chapters(std::vector<content::ChapterRecord> chapters);

// Blocks. Fresh chapters for the meeting under `run_token`, replacing the
// stored ones whatever their stamp: true when stored, false when displaced
// or cancelled, or a sentence for the user.
Result<bool> regenerate_chapters(AppHandle& app, std::string_view meeting_id,
                                 std::uint64_t run_token,
                                 std::optional<CancelWatch> abort = std::nullopt);

} // namespace vorma::app::llm
