#include "app/speaker/matcher.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

std::vector<CachedSpeaker> SpeakerMatcher::snapshot() { return *lock(); }

void load_matcher_references(SpeakerMatcher& matcher, database::DbPool& pool,
                             std::span<const std::string> speaker_ids) {}

void load_speaker_cache(SpeakerMatcher& matcher,
                        std::span<const store::VoiceReferenceEmbedding> rows, std::size_t requested,
                        std::optional<std::uint64_t> total) {}

void promote_speaker(SpeakerMatcher& matcher, database::DbPool& pool, std::string_view speaker_id) {
}

std::shared_ptr<SpeakerMatcher> build_meeting_matcher(database::DbPool& pool,
                                                      std::string_view meeting_id) {
  return {};
}

} // namespace vorma::app::speaker
