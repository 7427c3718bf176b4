#include "app/speaker/voice_refs/plan.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

std::variant<PlannedVoiceReference, PlanSkipReason>
plan_voice_reference(database::DbPool& pool, const transcript::Segment& segment,
                     std::string_view speaker_id, const std::optional<Clip>& primary_clip) {
  return {};
}

Result<ReassignOutcome> reassign_commit(AppState& state, SpeakerMatcher& active,
                                        std::string_view segment_id, std::string_view speaker_id,
                                        std::optional<Clip> primary_clip,
                                        const ClipExtractor& clip_source, bool active_meeting,
                                        bool pin_participant, const store::ReassignGuard& guard) {
  return fail("not built yet");
}

std::shared_ptr<SpeakerMatcher> meeting_matcher_with_speaker(database::DbPool& pool,
                                                             std::string_view meeting_id,
                                                             std::string_view speaker_id) {
  return {};
}

void pin_reassigned_segment(database::DbPool& pool, RematchGuards& guards,
                            std::string_view segment_id, std::string_view speaker_id) {}

} // namespace vorma::app::speaker
