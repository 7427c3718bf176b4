/*
 * Saves the clip of a live line as a voice reference when the speaker still has a free slot, then
 * teaches the active matcher the same slot. A failed check and a failed write both end in an empty
 * result, so the caller has no error to handle. The cheap tests come before the database is asked,
 * and the matcher is updated only once the insert has succeeded.
 */
#include "app/speaker/voice_refs/opportunistic.h"

#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::opportunistic";

// No reader, a failed query and a speaker with full slots all give the same empty answer. The
// reader lives only for this call, so it is gone before the caller locks the writer.
std::optional<std::int32_t> free_slot(database::DbPool& pool, std::string_view speaker_id) {
  auto reader = pool.checkout_reader();
  if (!reader) return std::nullopt;
  auto slot = store::next_free_voice_ref_slot(reader->connection(), speaker_id);
  return slot ? *slot : std::nullopt;
}

} // namespace

std::optional<store::VoiceReferenceInfo>
opportunistic_fill(AppState& state, SpeakerMatcher& active, std::span<const std::uint8_t> embedding,
                   std::string_view speaker_id, double segment_seconds,
                   const std::optional<Clip>& clip, const LiveSegmentContext& context) {
  // Written as a negated comparison so that a NaN length is refused too; a plain less-than would
  // let it through.
  if (embedding.empty() || !(segment_seconds >= kMinReferenceSeconds)) return std::nullopt;
  if (!clip) {
    log::info(kTarget, "opportunistic-fill: no carveable audio for speaker {} \u2014 skipping",
              speaker_id);
    return std::nullopt;
  }
  if (!state.db) return std::nullopt;
  // A speaker whose slots are all taken, or whose slots cannot be read, is
  // simply not filled: this runs for every confident live line.
  const auto slot = free_slot(*state.db, speaker_id);
  if (!slot) return std::nullopt;
  // The clip is measured separately from the line: an 8 second line whose clip holds only 5
  // seconds passes the first check and stops here.
  const double seconds = clip_seconds(*clip);
  if (seconds < kMinReferenceSeconds) return std::nullopt;

  // Taken once, so the stored row and the returned info carry the same time.
  const double created_at = now_seconds();
  const store::VoiceReferenceProvenance provenance{
      .meeting_id = context.meeting_id, .segment_id = context.segment_id, .source = context.source};
  // The macro returns from the function around it when locking fails, so it needs a scope that
  // returns a Status, which this function does not. The lambda also ends the writer's lifetime
  // before the label is looked up through the pool.
  Status stored = [&]() -> Status {
    VORMA_ASSIGN_OR_RETURN(auto writer, state.db->lock_writer());
    return store::insert_voice_ref_from_segment(writer.connection(), speaker_id, *slot, embedding,
                                                std::span<const std::uint8_t>(*clip), seconds,
                                                created_at, false, provenance);
  }();
  if (!stored) {
    log::error(kTarget, "Failed to insert voice reference: {}", stored.error().message);
    return std::nullopt;
  }

  auto label = store::speaker_label(*state.db, speaker_id);
  // The store takes the embedding as bytes, while the matcher gets it decoded to floats. Reusing
  // the slot just written keeps the two in step.
  matcher_upsert_reference(active, speaker_id, *slot, inference::embedding_from_blob(embedding),
                           std::move(label));
  log::info(kTarget, "Slot filled from real-time match: speaker={}, slot={}, {:.1f}s", speaker_id,
            *slot, seconds);
  // Put together from the values just written rather than read back, so the meeting title and line
  // text stay empty.
  return store::VoiceReferenceInfo{.speaker_id = std::string(speaker_id),
                                   .slot = *slot,
                                   .has_audio = true,
                                   .duration = seconds,
                                   .created_at = created_at,
                                   .ambiguous = false,
                                   .meeting_id = context.meeting_id,
                                   .meeting_title = std::nullopt,
                                   .segment_id = context.segment_id,
                                   .segment_text = std::nullopt,
                                   .source = context.source};
}

} // namespace vorma::app::speaker
