// The voice activity gate of a lane: per 0.26 s chunk, a speech probability from
// the voice activity model, turned by the `SpeechSegmenter` into utterance
// boundaries (onset, hangover and a pre-roll of earlier chunks).
//
//   SpeechSegmenter gate(live_segmenter_config());
//   auto p = vad.probability(chunk);            // Result<float>
//   if (p) for (auto& event : vad_rms_gate(gate, chunk, *p)) handle(event);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::engine {

// Every live lane works in chunks of 4160 mono samples at 16 kHz (0.26 s,
// 26 frames of 160 samples).
inline constexpr std::size_t kVadChunkSamples = 4160;

// The voice activity model as the gate sees it: one speech probability per
// chunk, the model's recurrent state carried from call to call. The ONNX model
// implements it over its `VadState` (`run_vad` / `reset_vad_state`); tests script
// it.
class VadModel {
public:
  virtual ~VadModel() = default;
  // The speech probability of one chunk of exactly kVadChunkSamples samples, or
  // the model's error text. A failure leaves the recurrent state as it was.
  virtual Result<float> probability(std::span<const float> chunk) = 0;
  // Zeroes the recurrent state (at every session start).
  virtual void reset() = 0;
};

struct SegmenterConfig {
  // Consecutive chunks at or above start_threshold needed to open speech.
  std::uint64_t min_speech_chunks = 1;
  // Consecutive chunks below end_threshold that close speech.
  std::uint64_t hangover_chunks = 4;
  // Chunks kept from before the opening chunk.
  std::uint64_t preroll_chunks = 1;
  // Probability that counts as speech while not in speech.
  float start_threshold = 0.6f;
  // Probability below which a chunk counts as silence while in speech.
  float end_threshold = 0.35f;
  // RMS below which a chunk is forced to probability 0; 0 turns the floor off.
  float rms_floor = 0.0f;
};

// The configuration of live and import lanes: onset after 1 chunk, hangover of
// 4 chunks (1.04 s), 1 chunk of pre-roll, thresholds 0.6 / 0.35, no floor.
SegmenterConfig live_segmenter_config();

// Speech opened on the chunk chunk_index; audio is the pre-roll chunks (oldest
// first) followed by the opening chunk.
struct SpeechStart {
  std::vector<float> audio;
  std::uint64_t chunk_index = 0;
};

// A chunk inside speech (a copy of it), with its probability after the floor.
struct SpeechContinue {
  std::vector<float> audio;
  std::uint64_t chunk_index = 0;
  float probability = 0.0f;
};

// Speech closed; the last silent_chunks chunks of the utterance were silence.
struct SpeechEnd {
  std::uint64_t silent_chunks = 0;
};

using SegmentEvent = std::variant<SpeechStart, SpeechContinue, SpeechEnd>;

// The two-threshold state machine over per-chunk probabilities. Plain data of
// the lane's worker thread.
class SpeechSegmenter {
public:
  explicit SpeechSegmenter(SegmenterConfig config);

  const SegmenterConfig& config() const { return config_; }
  // Replaced when the lane receives a new VAD floor.
  void set_rms_floor(float floor) { config_.rms_floor = floor; }

  bool in_speech() const { return in_speech_; }
  std::uint64_t silence_run() const { return silence_run_; }
  std::uint64_t speech_run() const { return speech_run_; }
  std::uint64_t chunk_index() const { return chunk_index_; }
  std::size_t preroll_size() const { return preroll_count_; }

private:
  friend std::vector<SegmentEvent> vad_rms_gate(SpeechSegmenter&, std::span<const float>, float);
  friend void clear_preroll(SpeechSegmenter&);
  friend void reset_segmenter_session(SpeechSegmenter&);

  void push_preroll(std::span<const float> chunk);
  std::vector<float> take_preroll_then(std::span<const float> chunk);

  SegmenterConfig config_;
  // Ring of chunk copies, sized once at max(preroll_chunks, 1); slots keep their
  // storage between utterances.
  std::vector<std::vector<float>> preroll_;
  std::size_t preroll_head_ = 0;
  std::size_t preroll_count_ = 0;
  std::uint64_t silence_run_ = 0;
  std::uint64_t speech_run_ = 0;
  std::uint64_t chunk_index_ = 0;
  bool in_speech_ = false;
};

// RMS of a chunk in f32: sqrt(sum of squares / max(n, 1)).
float chunk_rms(std::span<const float> chunk);

// Feeds one chunk with its model probability; returns the 0, 1 or 2 events it
// caused, in the order they happened. Never fails.
std::vector<SegmentEvent> vad_rms_gate(SpeechSegmenter& segmenter, std::span<const float> chunk,
                                       float probability);

// Drops every pre-roll chunk.
void clear_preroll(SpeechSegmenter& segmenter);

// The segmenter's part of a session reset: not in speech, runs and chunk index
// at 0, pre-roll empty. The configuration and the floor stay.
void reset_segmenter_session(SpeechSegmenter& segmenter);

} // namespace vorma::engine
