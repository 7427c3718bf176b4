// The speaker picker's two questions about a line before the user commits a
// choice: which known voices sound most like it, and what giving it to one
// speaker would set off (a new voice reference, other lines moving). Both
// only read: nothing is stored, no live matcher changes, nothing is emitted.
//
//   VORMA_ASSIGN_OR_RETURN(auto preview, preview_segment_reassignment(pool, segment_id, target));
//   if (preview.cascade_reassign_count > 0) ask_first();
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::commands {

struct ReassignmentPreview {
  bool will_seed_voice_ref = false;
  std::uint64_t cascade_reassign_count = 0;
  std::uint64_t cascade_to_target_count = 0; // part of cascade_reassign_count
  std::uint64_t cascade_unassign_count = 0;
  std::optional<float> target_distance; // none without embedding or target references
  bool operator==(const ReassignmentPreview&) const = default;
};

// {"willSeedVoiceRef","cascadeReassignCount","cascadeToTargetCount",
//  "cascadeUnassignCount","targetDistance"}.
OrderedJson reassignment_preview_json(const ReassignmentPreview& preview);

// Blocking. The same planning and re-match as the committed move, on a
// working matcher of the line's meeting, with no audio: a long enough line
// with an embedding seeds a reference whenever the target has a free slot.
// Failures: "Segment {} not found", the line reads'.
Result<ReassignmentPreview> preview_segment_reassignment(database::DbPool& pool,
                                                         std::string_view segment_id,
                                                         std::string_view speaker_id);

// `segmentId`: {"speakers": [{"speakerId","distance"}], "basis",
// "removedSpeakerIds"}, on a matcher built for the call from every stored
// reference.
CommandResult db_rank_speakers_for_segment_command(CommandContext& call);

// `segmentId`, `speakerId` (the target): the preview's JSON.
CommandResult db_preview_segment_reassignment_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
