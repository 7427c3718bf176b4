// A voice reference the user makes from any stored line: the line must be a
// clean sample of the speaker, its clip is cut from the meeting's audio (the
// running recording's too), a near repeat of a stored reference is refused,
// and the reference takes the speaker's lowest free slot and reaches the
// application's matchers at once. Each refusal is a sentence for the user.
//
//   HistoryClipContext clips{state.voicerefs_dir, live};
//   auto info = mint_voice_ref_from_history(pool, speaker_id, segment_id, clips,
//                                           *state.active_matcher, *state.candidate_matcher);
//   if (!info) return info.error().message;   // e.g. "segment is redacted"
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/speaker/clip_extractor.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

// A reference is refused when this close to one the speaker already has.
inline constexpr float kNearRepeatDistance = 0.05f;

// The running recording's audio, which a line of its meeting is cut from first.
struct LiveClipSource {
  std::string meeting_id;
  ClipExtractor audio;
};

struct HistoryClipContext {
  std::filesystem::path voicerefs_dir;
  std::optional<LiveClipSource> live; // while a recording runs
};

// The meeting's stored voice audio, behind the live recording's audio when
// the recording is of that meeting.
ClipExtractor history_clip_source(const HistoryClipContext& context, std::string_view meeting_id);

// Opens one meeting's audio, for walks over the lines of several meetings.
using MeetingClipOpener = std::function<ClipExtractor(std::string_view meeting_id)>;

// The smallest distance from `embedding` to a stored reference, NaN skipped;
// infinity for none.
float min_distance_to_refs(std::span<const float> embedding,
                           std::span<const store::VoiceReferenceEmbedding> refs);

// The stored reference, or a refusal: "segment no longer exists", "segment
// is not attributed to this speaker", "segment audio is ambiguous, not a
// clean voice sample", "segment is redacted", "segment has no embedding",
// "clip audio is no longer available for this segment", "clip is too short
// to be a reliable voice reference", "a very similar clip is already saved
// for this speaker", "all voice reference slots are full", the store's
// refusal of a copied line, or a database failure's text. Blocking. Only
// matchers that already hold the speaker learn the new reference.
Result<store::VoiceReferenceInfo>
mint_voice_ref_from_history(database::DbPool& pool, std::string_view speaker_id,
                            std::string_view segment_id, const HistoryClipContext& clips,
                            SpeakerMatcher& active, SpeakerMatcher& candidate);

} // namespace vorma::app::speaker
