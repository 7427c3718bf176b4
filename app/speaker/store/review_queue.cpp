#include "app/speaker/store/review_queue.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

std::string_view identify_verdict_word(IdentifyVerdict verdict) { return {}; }

Result<IdentifyVerdict> identify_verdict_from_json(const Json& json) {
  return fail("not built yet");
}

OrderedJson unassigned_clip_json(const UnassignedClip& clip) { return {}; }

OrderedJson unreviewed_voice_ref_json(const UnreviewedVoiceRef& ref) { return {}; }

std::string clip_sample_text(const transcript::Segment& segment) { return {}; }

Result<std::vector<UnassignedClip>>
fetch_unassigned_eligible_segments(database::DbPool& pool, const HistoryClipContext& clips,
                                   const std::optional<std::string>& meeting,
                                   std::size_t per_meeting_cap) {
  return fail("not built yet");
}

Result<std::vector<UnreviewedVoiceRef>>
fetch_unreviewed_voice_refs(database::DbPool& pool, const std::optional<std::string>& meeting) {
  return fail("not built yet");
}

Status mark_voice_ref_reviewed(database::DbPool& pool, std::string_view speaker_id,
                               std::int32_t slot) {
  return fail("not built yet");
}

Result<bool> dismiss_identify_verdict(database::DbPool& pool, std::string_view segment_id,
                                      IdentifyVerdict verdict) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
