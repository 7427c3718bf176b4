// The action-point part of a metadata run: the model's to-dos become the
// meeting's suggested action points, once per meeting, each owner matched to
// one of the meeting's participants by name.
//
//   write_action_points(app, meeting_id, run_token, metadata.action_points);
//   auto owner = match_assignee("anna", participants);   // "Anna Design"'s speaker id
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm/structured_output.h"
#include "app/speaker/store/speakers.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// The speaker id of the first participant, in the given order, whose label
// lower-cased equals the trimmed, lower-cased name, or has a word (split at
// Unicode white space) that does. Nothing for a blank name or no match;
// participants without a label never match.
std::optional<std::string> match_assignee(std::string_view assignee_name,
                                          const std::vector<speaker::store::Speaker>& participants);

// Blocks. Stores `items` as the meeting's model-made suggestions in one
// transaction while run `run_token` still holds the summary slot and the
// meeting has none from the model yet. Reports nothing: every failure is
// logged and nothing is written.
void write_action_points(AppHandle& app, std::string_view meeting_id, std::uint64_t run_token,
                         const std::optional<std::vector<ParsedActionPoint>>& items);

} // namespace vorma::app::llm
