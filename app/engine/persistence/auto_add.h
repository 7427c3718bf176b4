// Automatic speaker addition during a recording: a committed line that
// confidently matches a known voice outside the meeting's participants adds
// that speaker (and re-matches the meeting's earlier lines) or only suggests
// it, as `knownSpeakerSuggestions` says.
//
//   auto answer = auto_add_speaker(app, AutoAddLine{...}, settings.known_speaker_suggestions);
//   if (answer.kind == AutoAddAnswer::Kind::Added) line.speaker = answer.speaker;
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "vorma-engine/lane/utterance.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

struct AutoAddLine {
  std::string_view source; // "microphone" or "system"
  std::span<const float> embedding;
  std::string_view meeting_id;
  std::string_view utterance_id;
  std::string_view text;
};

struct AutoAddAnswer {
  enum class Kind { Nothing, Suggested, Added };
  Kind kind = Kind::Nothing;
  std::optional<vorma::engine::SpeakerMatch> speaker; // with Added
};

// A nearest known voice counts below this cosine distance...
inline constexpr float kSuggestMaxDistance = 0.4f;
// ...and, when a runner-up exists, at least this far ahead of it.
inline constexpr float kSuggestMinMargin = 0.05f;

// `setting` is `knownSpeakerSuggestions` ("suggestOnly", "autoAdd", ...).
// Runs on the line's dispatch thread; every failure is logged and answers
// nothing. An addition starts `auto_add_rematch` on the blocking pool.
AutoAddAnswer auto_add_speaker(AppHandle& app, const AutoAddLine& line, std::string_view setting);

// After an addition: loads the speaker into the live matcher while the
// recording still records the meeting, re-attributes the meeting's lines and
// emits `speaker:batch_assigned` when that changed any. Blocks.
void auto_add_rematch(AppHandle& app, std::string_view meeting_id, std::string_view speaker_id);

} // namespace vorma::app::engine
