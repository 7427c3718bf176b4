// The dictation side's streaming recogniser. A listen session feeds it the
// microphone audio in blocks of any length; the stream runs the streaming
// preview on every block, finds utterance ends with voice activity in 0.26 s
// chunks, and at each end submits the utterance as a region for batch
// correction, keeping its preview as a pending part until the correction
// settles. The text shown is the settled text, the pending parts, then the
// current preview.
//
//   UtteranceStream stream;   // the dictation segmenter configuration
//   if (auto text = utterance_stream_push(stream, decoder, vad, bundle, block)) show(*text);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-engine/dictation/dictation_bundle.h"
#include "vorma-engine/lane/voice_gate.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/vad.h"

namespace vorma::engine::dictation {

// Regions whose sample ranges a stream keeps; the oldest goes first.
inline constexpr std::size_t kMaxStreamRegions = 64;

// Onset after 1 chunk, an end after 2 silent chunks (0.52 s, where the live
// lanes wait 4), 1 chunk of pre-roll, thresholds 0.6 / 0.35, no RMS floor.
SegmenterConfig dictation_segmenter_config();

// A submitted region waiting for its correction.
struct StreamPart {
  std::string text; // the region's preview text
  std::uint64_t region = 0;
};

// Where a submitted region lies, in stream samples.
struct StreamRegion {
  std::uint64_t region = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

struct UtteranceStream {
  explicit UtteranceStream(SegmenterConfig config = dictation_segmenter_config())
      : segmenter(config) {}

  bool in_speech = false;
  // Stream sample of the open utterance's first sample.
  std::uint64_t utterance_start = 0;
  // Resolved regions, in region order, joined by single spaces.
  std::string settled_text;
  std::deque<StreamPart> parts;
  // The open utterance, pre-roll included.
  std::vector<float> utterance_audio;
  // Received, not yet given to the preview decoder.
  std::vector<float> preview_input;
  // Received, not yet cut into voice activity chunks.
  std::vector<float> vad_input;
  SpeechSegmenter segmenter;
  std::string last_key;
  std::deque<StreamRegion> regions;
  // Results that came before those of earlier regions (the listen session's).
  std::map<std::uint64_t, std::optional<std::string>> early_results;
  // Samples consumed by the voice activity loop.
  std::uint64_t samples_seen = 0;
};

// Feeds one block: the preview in steps of the decoder's hop, voice activity
// per 4160-sample chunk, a region at every speech end. The new full text when
// it changed since the last call, else none. Model errors are logged and
// skipped.
std::optional<std::string> utterance_stream_push(UtteranceStream& stream,
                                                 inference::PreviewDecoder& decoder,
                                                 inference::VadState& vad, DictationBundle& bundle,
                                                 std::span<const float> samples);

// Closes the open utterance: decodes what the preview has left and, unless the
// preview is blank, submits the audio without its last (silent_chunks - 1)
// chunks as a region and keeps the preview as a pending part. The decoder
// starts afresh either way.
void utterance_stream_flush(UtteranceStream& stream, inference::PreviewDecoder& decoder,
                            DictationBundle& bundle, std::uint64_t silent_chunks);

// The full text with this preview when it differs from the last one rendered
// (parts and preview), else none.
std::optional<std::string> refresh_stream_text(UtteranceStream& stream, std::string_view preview);

// Settled text, trimmed non-blank parts and the trimmed preview, joined by
// single spaces.
std::string joined_stream_text(const UtteranceStream& stream, std::string_view preview);

} // namespace vorma::engine::dictation
