#include "app/speaker/store/voice_refs.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

OrderedJson voice_reference_info_json(const VoiceReferenceInfo& info) { return {}; }

Result<std::optional<std::int32_t>> next_free_voice_ref_slot(database::Connection& conn,
                                                             std::string_view speaker_id) {
  return fail("not built yet");
}

Status insert_voice_ref_from_segment(database::Connection& conn, std::string_view speaker_id,
                                     std::int32_t slot, std::span<const std::uint8_t> embedding,
                                     std::optional<std::span<const std::uint8_t>> clip,
                                     double duration, double created_at, bool ambiguous,
                                     const VoiceReferenceProvenance& provenance) {
  return fail("not built yet");
}

Status insert_voice_reference_row(database::Connection& conn, std::string_view speaker_id,
                                  std::int32_t slot, std::span<const std::uint8_t> embedding,
                                  std::optional<std::span<const std::uint8_t>> clip,
                                  double duration, double created_at, bool ambiguous,
                                  const VoiceReferenceProvenance& provenance) {
  return fail("not built yet");
}

Result<std::vector<VoiceReferenceInfo>> fetch_voice_references(database::DbPool& pool,
                                                               std::string_view speaker_id) {
  return fail("not built yet");
}

Result<std::vector<VoiceReferenceEmbedding>>
fetch_speaker_voice_references(database::DbPool& pool, std::string_view speaker_id) {
  return fail("not built yet");
}

Result<std::vector<VoiceReferenceEmbedding>> fetch_all_voice_references(database::DbPool& pool) {
  return fail("not built yet");
}

Result<std::vector<VoiceReferenceEmbedding>>
fetch_voice_references_for_speakers(database::DbPool& pool,
                                    std::span<const std::string> speaker_ids) {
  return fail("not built yet");
}

Result<std::uint64_t> count_speakers_with_voice_refs(database::DbPool& pool) {
  return fail("not built yet");
}

Status load_matcher_for_speakers(SpeakerMatcher& matcher, database::DbPool& pool,
                                 std::span<const std::string> speaker_ids) {
  return fail("not built yet");
}

Result<std::vector<std::string>>
speaker_ids_with_voice_refs(database::DbPool& pool, std::span<const std::string> speaker_ids) {
  return fail("not built yet");
}

Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double window_start,
                               double window_end) {
  return fail("not built yet");
}

Status delete_voice_reference(database::DbPool& pool, SpeakerMatcher& active,
                              SpeakerMatcher& candidate, std::string_view speaker_id,
                              std::int32_t slot) {
  return fail("not built yet");
}

Result<std::optional<ReviewedVoiceRef>>
store_reviewed_voice_ref(database::DbPool& pool, std::string_view speaker_id,
                         std::span<const std::uint8_t> embedding,
                         std::optional<std::span<const std::uint8_t>> clip, double clip_seconds,
                         const VoiceReferenceProvenance& provenance) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
