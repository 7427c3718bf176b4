/*
 * Turns per-chunk speech probabilities into start, continue and end events. While speech is
 * closed, chunks go into a small ring of copies; the chunk that completes the onset run empties
 * that ring into the start event, and a long enough run of silence closes speech again. The state
 * between calls sits in the segmenter, so the chunks of a session must arrive in order.
 */
#include "vorma-engine/lane/voice_gate.h"

#include <algorithm>
#include <cmath>

namespace vorma::engine {

SegmenterConfig live_segmenter_config() { return SegmenterConfig{}; }

SpeechSegmenter::SpeechSegmenter(SegmenterConfig config)
    : config_(config),
      preroll_(static_cast<std::size_t>(std::max<std::uint64_t>(config.preroll_chunks, 1))) {
  // Reserving a full chunk per slot lets later copies of that size reuse the storage instead of
  // allocating.
  for (auto& slot : preroll_)
    slot.reserve(kVadChunkSamples);
}

void SpeechSegmenter::push_preroll(std::span<const float> chunk) {
  const std::size_t keep =
      static_cast<std::size_t>(std::min<std::uint64_t>(config_.preroll_chunks, preroll_.size()));
  if (keep == 0) return;
  // A full ring gives up its oldest chunk before storing: with one chunk kept, pushing chunk 1
  // drops chunk 0.
  if (preroll_count_ >= keep) {
    preroll_head_ = (preroll_head_ + 1) % preroll_.size();
    --preroll_count_;
  }
  auto& slot = preroll_[(preroll_head_ + preroll_count_) % preroll_.size()];
  slot.assign(chunk.begin(), chunk.end());
  ++preroll_count_;
}

std::vector<float> SpeechSegmenter::take_preroll_then(std::span<const float> chunk) {
  std::size_t total = chunk.size();
  for (std::size_t i = 0; i < preroll_count_; ++i)
    total += preroll_[(preroll_head_ + i) % preroll_.size()].size();
  std::vector<float> audio;
  audio.reserve(total);
  for (std::size_t i = 0; i < preroll_count_; ++i) {
    const auto& slot = preroll_[(preroll_head_ + i) % preroll_.size()];
    audio.insert(audio.end(), slot.begin(), slot.end());
  }
  audio.insert(audio.end(), chunk.begin(), chunk.end());
  clear_preroll(*this);
  return audio;
}

float chunk_rms(std::span<const float> chunk) {
  float sum = 0.0f;
  for (float x : chunk)
    sum += x * x;
  const float n = static_cast<float>(std::max<std::size_t>(chunk.size(), 1));
  return std::sqrt(sum / n);
}

std::vector<SegmentEvent> vad_rms_gate(SpeechSegmenter& s, std::span<const float> chunk,
                                       float probability) {
  float p = probability;
  // The comparison is strict, so a chunk whose RMS equals the floor keeps its model probability.
  if (s.config_.rms_floor > 0.0f && s.config_.rms_floor > chunk_rms(chunk)) p = 0.0f;

  const std::uint64_t idx = s.chunk_index_;
  s.chunk_index_ += 1;

  std::vector<SegmentEvent> events;
  if (s.in_speech_) {
    // The continue event precedes the end check, so the closing chunk is reported before speech
    // ends; with hangover 4, the fourth silent chunk yields both events.
    events.push_back(SpeechContinue{std::vector<float>(chunk.begin(), chunk.end()), idx, p});
    if (p < s.config_.end_threshold) {
      s.silence_run_ += 1;
      if (s.silence_run_ >= s.config_.hangover_chunks) {
        events.push_back(SpeechEnd{s.silence_run_});
        s.in_speech_ = false;
        s.silence_run_ = 0;
        s.speech_run_ = 0;
        clear_preroll(s);
        // The chunk that closed speech is the pre-roll of the next utterance.
        s.push_preroll(chunk);
      }
    } else {
      s.silence_run_ = 0;
    }
    return events;
  }

  if (p >= s.config_.start_threshold) {
    s.speech_run_ += 1;
    if (s.speech_run_ >= s.config_.min_speech_chunks) {
      events.push_back(SpeechStart{s.take_preroll_then(chunk), idx});
      s.in_speech_ = true;
      s.silence_run_ = 0;
    } else {
      s.push_preroll(chunk);
    }
  } else {
    // One chunk below the start threshold restarts the onset count.
    s.speech_run_ = 0;
    s.push_preroll(chunk);
  }
  return events;
}

void clear_preroll(SpeechSegmenter& s) {
  s.preroll_head_ = 0;
  s.preroll_count_ = 0;
}

void reset_segmenter_session(SpeechSegmenter& s) {
  clear_preroll(s);
  s.silence_run_ = 0;
  s.speech_run_ = 0;
  s.chunk_index_ = 0;
  s.in_speech_ = false;
}

} // namespace vorma::engine
