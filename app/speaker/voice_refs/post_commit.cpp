/*
 * Works on the results of a plan that is already committed. One function copies a planned
 * reference into a plain description, one decodes its embedding into a matcher, and one drops
 * evicted slots from several matchers. None of them reports a failure to its caller.
 */
#include "app/speaker/voice_refs/post_commit.h"

#include <algorithm>

#include "app/speaker/matcher_mutations.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::post_commit";

} // namespace

store::VoiceReferenceInfo committed_reference_info(const store::PlannedVoiceRef& ref,
                                                   double created_at) {
  store::VoiceReferenceInfo info;
  info.speaker_id = ref.speaker_id;
  info.slot = ref.slot;
  // Only the presence of a clip is passed on, not the audio itself.
  info.has_audio = ref.audio_clip.has_value();
  info.duration = ref.duration;
  info.created_at = created_at;
  info.ambiguous = ref.ambiguous;
  info.meeting_id = ref.provenance.meeting_id;
  info.segment_id = ref.provenance.segment_id;
  info.source = ref.provenance.source;
  return info;
}

void remember_committed_reference(SpeakerMatcher& matcher, const store::PlannedVoiceRef& ref,
                                  const std::optional<std::string>& label) {
  const std::vector<float> embedding = inference::embedding_from_blob(ref.embedding);
  matcher_upsert_reference(matcher, ref.speaker_id, ref.slot, embedding, label);
}

void forget_evicted_references(std::span<SpeakerMatcher* const> matchers,
                               std::span<const std::pair<std::string, std::int32_t>> evicted) {
  for (const auto& [speaker_id, slot] : evicted) {
    // A pointer is used only at its first position: for {active, active, null} the second entry is
    // found at index 0 and passed over, and the null fails the first test.
    for (auto it = matchers.begin(); it != matchers.end(); ++it)
      if (*it && std::find(matchers.begin(), it, *it) == it)
        matcher_drop_slot(**it, speaker_id, slot);
    log::info(kTarget, "reassign: evicted ghost voice ref {} slot {}", speaker_id, slot);
  }
}

} // namespace vorma::app::speaker
