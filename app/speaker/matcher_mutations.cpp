#include "app/speaker/matcher_mutations.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void matcher_upsert_reference(SpeakerMatcher& matcher, std::string_view speaker_id,
                              std::int32_t slot, std::span<const float> embedding,
                              std::optional<std::string> label) {}

void matcher_drop_slot(SpeakerMatcher& matcher, std::string_view speaker_id, std::int32_t slot) {}

void evict_speaker_from_matcher(SpeakerMatcher& matcher, std::string_view speaker_id) {}

void matcher_rename_speaker(SpeakerMatcher& matcher, std::string_view speaker_id,
                            std::optional<std::string> label) {}

bool matcher_has_speaker(SpeakerMatcher& matcher, std::string_view speaker_id) { return false; }

std::optional<std::string> cached_speaker_label(SpeakerMatcher& matcher,
                                                std::string_view speaker_id) {
  return {};
}

} // namespace vorma::app::speaker
