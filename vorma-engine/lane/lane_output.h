// What a lane pipeline produces while it follows one audio source: utterance
// starts, preview texts, speaker probes, segment cuts and finished segments,
// each a `LaneOutput`, handed in order to the tentative tracking.
//
//   outputs.push_back(UtteranceStarted{.utterance_id = id, .start_ms = start});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vorma::engine {

// A word with its times in milliseconds, relative to the stream or utterance the
// list belongs to.
struct WordTimingMs {
  std::string word;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

struct UtteranceStarted {
  std::uint64_t utterance_id = 0;
  std::uint64_t start_ms = 0;
};

// The running preview text after a preview step (or after a live cut).
struct PreviewText {
  std::string text;
  std::vector<WordTimingMs> word_timings; // relative to the preview stream
  std::uint64_t utterance_id = 0;
  std::uint64_t at_ms = 0;
};

// A voice embedding of the open utterance, asked about a tentative speaker.
struct SpeakerProbe {
  std::vector<float> embedding;
};

struct SpeechEnded {
  std::uint64_t end_ms = 0;
};

// A piece of the utterance that ended and waits for its final text.
struct PendingSegment {
  std::string text;
  std::vector<WordTimingMs> word_timings;
  std::uint64_t utterance_id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// The audio and live results of a finished piece, for the commit worker.
struct FinishedSegment {
  std::vector<float> samples;
  std::vector<WordTimingMs> word_timings;
  std::optional<std::vector<float>> embedding;
  // The window the embedding was taken from; meaningful only with an embedding.
  std::uint32_t window_start_sec = 0;
  std::uint32_t window_len_sec = 0;
  bool window_ambiguous = false;
  std::optional<std::string> language;
  std::uint64_t utterance_id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

// The live split cut the utterance at split_ms; a new live line begins there.
struct SegmentSplit {
  std::uint64_t utterance_id = 0;
  std::uint64_t split_ms = 0;
};

using LaneOutput = std::variant<UtteranceStarted, PreviewText, SpeakerProbe, SpeechEnded,
                                PendingSegment, FinishedSegment, SegmentSplit>;

} // namespace vorma::engine
