/*
 * Turns one stored transcript line into a saved voice reference. The checks run from cheap to
 * costly: first the line's own fields, then the audio cut for it, then the distance to the
 * speaker's stored references. The two in-memory matchers are touched only after the store has
 * accepted the row, so a refusal at any step leaves them as they were. The clip comes from a
 * source put together for the line's meeting.
 */
#include "app/speaker/voice_refs/from_history.h"

#include <cmath>
#include <limits>
#include <vector>

#include "app/speaker/matcher_mutations.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {

namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::from_history";

// The first refusal the line itself earns, before any audio is read.
std::optional<std::string_view> line_refusal(const transcript::Segment& segment,
                                             std::string_view speaker_id) {
  // The order decides which sentence is returned when several apply: a redacted, ambiguous line of
  // nobody is refused for its missing attribution.
  if (!segment.speaker_id || *segment.speaker_id != speaker_id)
    return "segment is not attributed to this speaker";
  if (segment.embedding_ambiguous) return "segment audio is ambiguous, not a clean voice sample";
  if (segment.redacted) return "segment is redacted";
  if (!segment.embedding || segment.embedding->empty()) return "segment has no embedding";
  return std::nullopt;
}

} // namespace

ClipExtractor history_clip_source(const HistoryClipContext& context, std::string_view meeting_id) {
  // Stays empty unless the recording is of this very meeting and has an extractor set, so a line
  // of another meeting is never cut from the live audio.
  std::optional<ClipExtractor> live;
  if (context.live && context.live->meeting_id == meeting_id && context.live->audio)
    live = context.live->audio;
  return meeting_audio_sources(std::move(live), context.voicerefs_dir, meeting_id);
}

float min_distance_to_refs(std::span<const float> embedding,
                           std::span<const store::VoiceReferenceEmbedding> refs) {
  // Starting at infinity lets a speaker without references pass the near-repeat check in the mint
  // below.
  float best = std::numeric_limits<float>::infinity();
  for (const store::VoiceReferenceEmbedding& ref : refs) {
    const float d =
        inference::cosine_distance(embedding, inference::embedding_from_blob(ref.embedding));
    if (!std::isnan(d) && d < best) best = d;
  }
  return best;
}

Result<store::VoiceReferenceInfo>
mint_voice_ref_from_history(database::DbPool& pool, std::string_view speaker_id,
                            std::string_view segment_id, const HistoryClipContext& clips,
                            SpeakerMatcher& active, SpeakerMatcher& candidate) {
  VORMA_ASSIGN_OR_RETURN(auto found, transcript::fetch_segment(pool, segment_id));
  if (!found) return fail("segment no longer exists");
  const transcript::Segment& segment = *found;
  if (auto refusal = line_refusal(segment, speaker_id)) return fail(std::string(*refusal));

  const ClipWindow window = voice_ref_clip_window(segment);
  const ClipExtractor source = history_clip_source(clips, segment.meeting_id);
  // The window holds a start and a length, but the extractor takes a start and an end: a line from
  // 30 to 37 asks for exactly those two values.
  std::optional<Clip> clip = source(segment.source, window.start, window.start + window.length);
  if (!clip || clip->empty()) return fail("clip audio is no longer available for this segment");
  // Measured on the clip that was really cut, not on the line's times, so both the length check
  // and the saved duration follow the audio that exists.
  const double seconds = clip_seconds(*clip);
  if (seconds < kMinReferenceSeconds)
    return fail("clip is too short to be a reliable voice reference");

  const std::vector<float> embedding = inference::embedding_from_blob(*segment.embedding);
  VORMA_ASSIGN_OR_RETURN(auto stored, store::fetch_speaker_voice_references(pool, speaker_id));
  // The comparison is strict, so a clip at exactly the limit is still accepted.
  if (min_distance_to_refs(embedding, stored) < kNearRepeatDistance)
    return fail("a very similar clip is already saved for this speaker");

  const store::VoiceReferenceProvenance provenance{segment.meeting_id, segment.id, segment.source};
  VORMA_ASSIGN_OR_RETURN(auto reviewed,
                         store::store_reviewed_voice_ref(pool, speaker_id, *segment.embedding,
                                                         *clip, seconds, provenance));
  // A database error has already been returned by the macro above; a success that holds nothing
  // means no slot was free.
  if (!reviewed) return fail("all voice reference slots are full");

  const std::optional<std::string> label = store::speaker_label(pool, speaker_id);
  // Uses the slot the store chose, so matcher and database agree on it. A matcher that does not
  // hold the speaker is skipped, because an upsert would risk adding the speaker with this single
  // reference.
  for (SpeakerMatcher* matcher : {&active, &candidate})
    if (matcher_has_speaker(*matcher, speaker_id))
      matcher_upsert_reference(*matcher, speaker_id, reviewed->slot, embedding, label);

  log::info(kTarget, "Voice ref minted from history: speaker={}, slot={}, {:.1f}s (segment={})",
            short_id(speaker_id), reviewed->slot, seconds, segment.id);
  store::VoiceReferenceInfo info;
  info.speaker_id = std::string(speaker_id);
  info.slot = reviewed->slot;
  info.has_audio = true;
  info.duration = seconds;
  info.created_at = reviewed->created_at;
  info.ambiguous = false;
  info.meeting_id = segment.meeting_id;
  info.segment_id = segment.id;
  info.source = segment.source;
  return info;
}

} // namespace vorma::app::speaker
