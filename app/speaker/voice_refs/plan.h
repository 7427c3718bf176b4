// A user's correction of a line's speaker, committed with everything it
// implies in one reassignment transaction: the manual move, a new voice
// reference from the line (and extra ones from the speaker's other long
// lines), the eviction of other speakers' identical references, and the
// re-match of the meeting's other lines.
//
//   auto outcome = reassign_commit(state, *state.active_matcher, segment_id, speaker_id, clip,
//                                  extractor, active, true, store::NotClaimedByOther{...});
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/rematch_guards.h"
#include "vorma-core/error.h"

namespace vorma::app {
struct AppState;
}
namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker {

enum class PlanSkipReason : std::uint8_t {
  TooShort = 0,
  NoEmbedding = 1,
  NoCarveableAudio = 2,
  AllSlotsFull = 3,
  SlotQueryFailed = 4,
};
inline constexpr std::uint8_t kPlanned = 255;

// The primary reference the commit will try to store, with the label the
// outcome and events carry.
struct PlannedVoiceReference {
  store::PlannedVoiceRef ref;
  std::optional<std::string> label;
};

std::variant<PlannedVoiceReference, PlanSkipReason>
plan_voice_reference(database::DbPool& pool, const transcript::Segment& segment,
                     std::string_view speaker_id, const std::optional<Clip>& primary_clip);

struct ReassignOutcome {
  std::string meeting_id; // of the moved line
  std::vector<SegmentAssignment> rematched;
  std::vector<std::string> unassigned;
  std::vector<store::VoiceReferenceInfo> extra_created;
  std::vector<std::pair<std::string, std::int32_t>> ghost_evictions;
  std::optional<std::string> speaker_label;
  std::optional<store::VoiceReferenceInfo> primary_created;
  std::optional<float> confidence;
  double segment_duration_seconds = 0;
  bool participant_added = false;
  bool speaker_had_refs_before = false;
  std::uint8_t plan_result = kPlanned; // kPlanned or a PlanSkipReason
};

// Synchronous (run it on the blocking pool); does all its database work
// itself. The stale guard goes to the transaction unchanged, so a stale pick
// fails with `store::kStalePickAbort` and writes nothing.
Result<ReassignOutcome> reassign_commit(AppState& state, SpeakerMatcher& active,
                                        std::string_view segment_id, std::string_view speaker_id,
                                        std::optional<Clip> primary_clip,
                                        const ClipExtractor& clip_source, bool active_meeting,
                                        bool pin_participant, const store::ReassignGuard& guard);

// A working matcher of the meeting holding `speaker_id` (promoted when absent).
std::shared_ptr<SpeakerMatcher> meeting_matcher_with_speaker(database::DbPool& pool,
                                                             std::string_view meeting_id,
                                                             std::string_view speaker_id);

// Records {segment, speaker, label, strong, not anchor-matched} for the sweep.
void pin_reassigned_segment(database::DbPool& pool, RematchGuards& guards,
                            std::string_view segment_id, std::string_view speaker_id);

} // namespace vorma::app::speaker
