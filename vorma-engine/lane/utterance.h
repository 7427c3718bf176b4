// The utterance records that leave a lane: `CommittedUtterance`, the shape of
// the front end's "utterance" event in every state (partial, pending,
// committed), its `SpeakerMatch`, and `FinishedUtterance`, a finished segment
// on its way to the commit worker.
//
//   CommittedUtterance u{.id = id, .source = "microphone", .state = UtteranceState::Partial};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-engine/lane/lane_output.h"

namespace vorma::engine {

enum class UtteranceState { Partial, Pending, Committed };

// "partial", "pending" or "committed".
std::string_view utterance_state_name(UtteranceState state);

enum class SpeakerMatchKind { Tentative, Matched, Locked, Manual, Default };

struct RunnerUp {
  std::string speaker_id;
  std::optional<std::string> speaker_label;
  float margin = 0.0f;

  bool operator==(const RunnerUp&) const = default;
};

// Who is speaking. The lane reads only the id and label and passes the rest on.
struct SpeakerMatch {
  std::string speaker_id;
  std::optional<std::string> speaker_label;
  std::int32_t speaker_color = 0;
  SpeakerMatchKind kind = SpeakerMatchKind::Tentative;
  std::optional<float> confidence;
  std::optional<RunnerUp> runner_up;
  std::optional<std::string> match_rule; // "flat", "margin" or "anchor"

  bool operator==(const SpeakerMatch&) const = default;
};

// A word with its times in seconds from the session start.
struct WordTiming {
  std::string word;
  double start_time = 0.0;
  double end_time = 0.0;
};

struct EmbeddingWindow {
  std::uint32_t start_sec = 0;
  std::uint32_t len_sec = 0;
  bool ambiguous = false;
};

struct CommittedUtterance {
  std::string id;
  std::string source; // "microphone" or "system"
  UtteranceState state = UtteranceState::Partial;
  std::string text;
  double start_time = 0.0;
  std::optional<double> end_time;
  std::optional<SpeakerMatch> speaker;
  std::optional<std::vector<float>> embedding;
  std::optional<EmbeddingWindow> embedding_window;
  std::optional<std::vector<WordTiming>> word_timings;
  std::optional<std::string> language;
};

// A finished segment with the id and preview text of its live line.
struct FinishedUtterance {
  std::string id;
  std::string preview_text;
  std::vector<float> samples;
  std::vector<WordTimingMs> preview_word_timings; // ms from the utterance start
  std::optional<std::vector<float>> embedding;
  std::uint32_t window_start_sec = 0;
  std::uint32_t window_len_sec = 0;
  bool window_ambiguous = false;
  std::optional<std::string> language;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

} // namespace vorma::engine
