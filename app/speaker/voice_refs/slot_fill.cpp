/*
 * Picks further voice references for a speaker from the lines a re-match has just given them. The
 * changes are narrowed to flat matches for that speaker, each line is read again and filtered, and
 * the rest are tried longest first against the free slots. Audio is carved only at that point, so
 * lines that find no slot left cost no extraction. Nothing is stored here: the caller gets planned
 * references, and a failed read shortens the list or empties it.
 */
#include "app/speaker/voice_refs/slot_fill.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/speaker/store/received.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::voice_refs::slot_fill";

// The re-read line when it may teach a reference.
std::optional<transcript::Segment> usable_candidate(database::DbPool& pool,
                                                    std::string_view segment_id) {
  // The change carries only an id, so length, embedding and ambiguity come from the stored row. A
  // failed read and a missing row both just drop the line.
  auto read = transcript::fetch_segment(pool, segment_id);
  if (!read || !*read) return std::nullopt;
  transcript::Segment& segment = **read;
  if (segment.end_time - segment.start_time < kMinReferenceSeconds) return std::nullopt;
  if (!segment.embedding || segment.embedding->empty()) return std::nullopt;
  if (segment.embedding_ambiguous) return std::nullopt;
  if (store::is_segment_copied(pool, segment.id)) return std::nullopt;
  return std::move(segment);
}

} // namespace

std::vector<store::PlannedVoiceRef> choose_extra_references(database::DbPool& pool,
                                                            std::string_view speaker_id,
                                                            std::int32_t primary_slot,
                                                            std::span<const SweepChange> changes,
                                                            const ClipExtractor& clip_source) {
  std::vector<transcript::Segment> candidates;
  for (const SweepChange& change : changes) {
    const auto* reassign = std::get_if<SweepReassign>(&change);
    // Margin and anchor matches are left out, because a reference learnt from a weaker match would
    // feed that doubt into later scoring.
    if (!reassign || reassign->speaker_id != speaker_id || reassign->rule != MatchRule::Flat)
      continue;
    if (auto segment = usable_candidate(pool, reassign->segment_id))
      candidates.push_back(std::move(*segment));
  }
  if (candidates.empty()) return {};
  // Being stable, the sort keeps lines of equal length in the order of the sweep's changes.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.end_time - a.start_time > b.end_time - b.start_time;
  });

  // Without the stored references it is unknown which slots are taken, so none is offered.
  auto stored = store::fetch_voice_references(pool, speaker_id);
  if (!stored) return {};
  std::vector<std::int32_t> free_slots;
  for (std::int32_t slot = 0; slot < store::kVoiceRefSlots; ++slot) {
    // The primary slot counts as taken even if the store has nothing in it yet, which keeps an
    // extra from claiming the same slot.
    const bool used = slot == primary_slot || std::ranges::any_of(*stored, [slot](const auto& r) {
                        return r.slot == slot;
                      });
    if (!used) free_slots.push_back(slot);
  }

  std::vector<store::PlannedVoiceRef> extras;
  for (transcript::Segment& segment : candidates) {
    // The number of extras is also the index of the next free slot, so a candidate that is skipped
    // below uses no slot up.
    if (extras.size() == free_slots.size()) break;
    const ClipWindow window = voice_ref_clip_window(segment);
    const double start = window.start;
    const double end = window.start + window.length;
    // An empty extractor is allowed and gives no clip, so every candidate is then skipped.
    std::optional<Clip> clip = clip_source ? clip_source(segment.source, start, end) : std::nullopt;
    if (!clip) {
      log::info(kTarget,
                "slot-fill: no carveable audio for segment {} (source={}, window {:.2f}s..{:.2f}s) "
                "— skipping",
                segment.id, segment.source, start, end);
      continue;
    }
    // The clip can be shorter than its line, so the minimum is checked again on the carved audio.
    // It is measured here because the clip is moved away further down.
    const double seconds = clip_seconds(*clip);
    if (seconds < kMinReferenceSeconds) continue;
    store::PlannedVoiceRef ref;
    ref.speaker_id = std::string(speaker_id);
    ref.slot = free_slots[extras.size()];
    ref.embedding = std::move(*segment.embedding);
    ref.audio_clip = std::move(*clip);
    ref.duration = seconds;
    ref.ambiguous = false;
    ref.provenance = {segment.meeting_id, segment.id, segment.source};
    extras.push_back(std::move(ref));
  }
  return extras;
}

} // namespace vorma::app::speaker
