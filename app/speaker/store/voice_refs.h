// The voice-reference store: up to three references per speaker (slots 0..2,
// lowest free slot first), the reads the matchers load from, the insert that
// refuses copied lines, the reviewed-reference store, and deletion.
//
//   VORMA_ASSIGN_OR_RETURN(auto rows, fetch_voice_references_for_speakers(pool, ids));
//   VORMA_TRY(insert_voice_ref_from_segment(tx.connection(), id, slot, blob, clip, secs, now,
//                                           false, provenance));
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
class Connection;
class Statement;
} // namespace vorma::app::database
namespace vorma::app::speaker {
class SpeakerMatcher;
}

namespace vorma::app::speaker::store {

inline constexpr std::int32_t kVoiceRefSlots = 3;

// What the matchers load, one per row.
struct VoiceReferenceEmbedding {
  std::string speaker_id;
  std::int32_t slot = 0;
  std::vector<std::uint8_t> embedding; // the raw blob
  std::optional<std::string> label;
  bool has_clip = false;
  double duration = 0;
  double created_at = 0;
  bool operator==(const VoiceReferenceEmbedding&) const = default;
};

// What the front end shows of a reference.
struct VoiceReferenceInfo {
  std::string speaker_id;
  std::int32_t slot = 0;
  bool has_audio = false;
  double duration = 0;
  double created_at = 0;
  bool ambiguous = false;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<std::string> segment_id;
  std::optional<std::string> segment_text;
  std::optional<std::string> source;
  bool operator==(const VoiceReferenceInfo&) const = default;
};

// {"speakerId","slot","hasAudio","duration","createdAt","ambiguous","meetingId",
//  "meetingTitle","segmentId","segmentText","source"} in this order.
OrderedJson voice_reference_info_json(const VoiceReferenceInfo& info);

struct VoiceReferenceProvenance {
  std::optional<std::string> meeting_id;
  std::optional<std::string> segment_id;
  std::optional<std::string> source;
};

// A complete row without its key (carried to another speaker by a merge).
struct StoredVoiceReference {
  std::vector<std::uint8_t> embedding;
  std::optional<std::vector<std::uint8_t>> audio_clip;
  double duration = 0;
  double created_at = 0;
  std::int32_t ambiguous = 0;
  std::optional<std::string> meeting_id;
  std::optional<std::string> segment_id;
  std::optional<std::string> source;
  std::optional<double> reviewed_at;
  bool operator==(const StoredVoiceReference&) const = default;
};

// The current row of a statement selecting embedding, audioClip, duration,
// createdAt, ambiguous, meetingId, segmentId, source, reviewedAt in this
// order; a value of the wrong type is an error naming its column.
Result<StoredVoiceReference> stored_voice_reference_from_row(const database::Statement& row);

// The lowest slot the speaker does not use, nothing when all three are.
// Failure: "Failed to find next free voice reference slot for {}: {}".
Result<std::optional<std::int32_t>> next_free_voice_ref_slot(database::Connection& conn,
                                                             std::string_view speaker_id);

// On the caller's connection or open transaction. With a segment id it first
// checks the line's `copied` flag and refuses a copied line with "A copied
// line can't make a voice reference ({segment})"; a missing line or a failed
// check refuses it too (a copied line must never slip through). Then
// `insert_voice_reference_row`.
Status insert_voice_ref_from_segment(database::Connection& conn, std::string_view speaker_id,
                                     std::int32_t slot, std::span<const std::uint8_t> embedding,
                                     std::optional<std::span<const std::uint8_t>> clip,
                                     double duration, double created_at, bool ambiguous,
                                     const VoiceReferenceProvenance& provenance);

// The plain INSERT. Failure: "Failed to insert voice reference ({}, slot {}): {}".
Status insert_voice_reference_row(database::Connection& conn, std::string_view speaker_id,
                                  std::int32_t slot, std::span<const std::uint8_t> embedding,
                                  std::optional<std::span<const std::uint8_t>> clip,
                                  double duration, double created_at, bool ambiguous,
                                  const VoiceReferenceProvenance& provenance);

// On the writer, slot order. Failures: "Failed to prepare
// fetch_voice_references: {}", "Failed to query voice references: {}".
Result<std::vector<VoiceReferenceInfo>> fetch_voice_references(database::DbPool& pool,
                                                               std::string_view speaker_id);

// On the writer, slot order. Failures: "Failed to prepare
// fetch_speaker_voice_references: {}", "Failed to query speaker voice references: {}".
Result<std::vector<VoiceReferenceEmbedding>>
fetch_speaker_voice_references(database::DbPool& pool, std::string_view speaker_id);

// On the writer, by speaker and slot. Failures: "Failed to prepare
// fetch_all_voice_references: {}", "Failed to query all voice references: {}".
Result<std::vector<VoiceReferenceEmbedding>> fetch_all_voice_references(database::DbPool& pool);

// On a reader, by speaker and slot; an empty list reads nothing. Failures:
// "Failed to prepare fetch_voice_references_for_speakers: {}", "Failed to
// query voice references for speakers: {}".
Result<std::vector<VoiceReferenceEmbedding>>
fetch_voice_references_for_speakers(database::DbPool& pool,
                                    std::span<const std::string> speaker_ids);

// Failure: "Failed to count speakers with voice references: {}".
Result<std::uint64_t> count_speakers_with_voice_refs(database::DbPool& pool);

// Reads the listed speakers' references (an error leaves the matcher as it
// was) and the total, then `load_speaker_cache`.
Status load_matcher_for_speakers(SpeakerMatcher& matcher, database::DbPool& pool,
                                 std::span<const std::string> speaker_ids);

// On a reader, no defined order; an empty list reads nothing. Failures:
// "Failed to prepare speaker_ids_with_voice_refs: {}", "Failed to query
// speaker_ids_with_voice_refs: {}".
Result<std::vector<std::string>>
speaker_ids_with_voice_refs(database::DbPool& pool, std::span<const std::string> speaker_ids);

// The ids whose earliest reference comes from the meeting, or from no meeting
// within [window_start, window_end]. Failures: "Failed to prepare
// speaker_ids_learned_in_meeting: {}", "Failed to query speaker_ids_learned_in_meeting: {}".
Result<std::vector<std::string>>
speaker_ids_learned_in_meeting(database::DbPool& pool, std::span<const std::string> speaker_ids,
                               std::string_view meeting_id, double window_start, double window_end);

// Deletes the slot's row, then (writer released, only on success) drops the
// slot from both matchers. Failure: "Failed to delete voice reference ({}, slot {}): {}".
Status delete_voice_reference(database::DbPool& pool, SpeakerMatcher& active,
                              SpeakerMatcher& candidate, std::string_view speaker_id,
                              std::int32_t slot);

// A reference the user chose, in the lowest free slot, stamped reviewed, in
// one writer transaction; nothing (full) when every slot is taken.
struct ReviewedVoiceRef {
  std::int32_t slot = 0;
  double created_at = 0;
};
// Failures: "Failed to begin voice ref slot transaction: {}", "Failed to find
// next free voice reference slot: {}", the insert's texts, "Failed to stamp
// voice ref reviewed ({}, slot {}): {}", "Failed to commit voice ref slot transaction: {}".
Result<std::optional<ReviewedVoiceRef>>
store_reviewed_voice_ref(database::DbPool& pool, std::string_view speaker_id,
                         std::span<const std::uint8_t> embedding,
                         std::optional<std::span<const std::uint8_t>> clip, double clip_seconds,
                         const VoiceReferenceProvenance& provenance);

} // namespace vorma::app::speaker::store
