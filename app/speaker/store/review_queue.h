// The two review lists of the people view and a meeting's voices: unassigned
// lines long enough to recognise by ear (with a measured clip, an excerpt and
// the runner-up guess), and learned voice references nobody looked at; plus
// the user's two answers.
//
//   VORMA_ASSIGN_OR_RETURN(auto clips, fetch_unassigned_eligible_segments(pool, clips_ctx,
//                                                                         std::nullopt, 3));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/voice_refs/from_history.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}
namespace vorma::app::transcript {
struct Segment;
}

namespace vorma::app::speaker::store {

inline constexpr std::size_t kLibraryClipCap = 3;  // per meeting, library-wide
inline constexpr std::size_t kMeetingClipCap = 40; // one meeting's voices view

struct RunnerUpGuess {
  std::string speaker_id;
  std::optional<std::string> speaker_label;
  std::optional<std::int32_t> speaker_color;
  bool operator==(const RunnerUpGuess&) const = default;
};

struct UnassignedClip {
  std::string segment_id;
  std::string meeting_id;
  std::optional<std::string> meeting_title;
  double date = 0;
  double duration = 0; // of the measured clip
  std::string sample_text;
  std::string source;
  double lapses_at = 0;
  std::optional<RunnerUpGuess> runner_up;
  bool operator==(const UnassignedClip&) const = default;
};

struct UnreviewedVoiceRef {
  std::string speaker_id;
  std::optional<std::string> speaker_label;
  std::int32_t speaker_color = 1;
  std::int32_t slot = 0;
  double duration = 0;
  double created_at = 0;
  bool ambiguous = false;
  std::optional<std::string> meeting_id;
  std::optional<std::string> meeting_title;
  std::optional<double> meeting_started_at;
  std::optional<std::string> segment_id;
  std::optional<std::string> segment_text; // absent for a redacted line
  std::optional<std::string> source;
  bool operator==(const UnreviewedVoiceRef&) const = default;
};

enum class IdentifyVerdict : std::uint8_t { Unknown, Mixed };
// "unknown" / "mixed".
std::string_view identify_verdict_word(IdentifyVerdict verdict);
// A JSON string, or an object with the word as its only key and no content.
Result<IdentifyVerdict> identify_verdict_from_json(const Json& json);

// JSON objects keyed by the field names in camelCase.
OrderedJson unassigned_clip_json(const UnassignedClip& clip);
OrderedJson unreviewed_voice_ref_json(const UnreviewedVoiceRef& ref);

// The excerpt of the line's words that the clip window covers ("…" marks
// words left out); the line's text when the timings do not serve.
std::string clip_sample_text(const transcript::Segment& segment);

// At most 40 clips from at most 48 cuts; `meeting` filters to one meeting.
// The live audio in `clips` serves only the meeting being recorded. Failures:
// "Failed to prepare fetch_unassigned_eligible_segments: {}", "Failed to
// query unassigned eligible segments: {}".
Result<std::vector<UnassignedClip>>
fetch_unassigned_eligible_segments(database::DbPool& pool, const HistoryClipContext& clips,
                                   const std::optional<std::string>& meeting,
                                   std::size_t per_meeting_cap);
// The same walk over the audio `open` gives for each meeting.
Result<std::vector<UnassignedClip>>
fetch_unassigned_eligible_segments(database::DbPool& pool, const MeetingClipOpener& open,
                                   const std::optional<std::string>& meeting,
                                   std::size_t per_meeting_cap);

// Oldest first. Failures: "Failed to prepare fetch_unreviewed_voice_refs:
// {}", "Failed to query unreviewed voice references: {}".
Result<std::vector<UnreviewedVoiceRef>>
fetch_unreviewed_voice_refs(database::DbPool& pool, const std::optional<std::string>& meeting);

// Failure: "Failed to mark voice reference reviewed ({}, slot {}): {}".
Status mark_voice_ref_reviewed(database::DbPool& pool, std::string_view speaker_id,
                               std::int32_t slot);

// Whether an unassigned line was dismissed. Failure: "Failed to dismiss segment {}: {}".
Result<bool> dismiss_identify_verdict(database::DbPool& pool, std::string_view segment_id,
                                      IdentifyVerdict verdict);

} // namespace vorma::app::speaker::store
