/*
 * Runs the streaming preview and the voice activity check over the same audio at two step sizes:
 * each block is appended to preview_input, cut into decoder hops, and to vad_input, cut into
 * chunks for the segmenter. When the segmenter reports a speech end, the flush takes the decoder's
 * text and the held audio, sends both as a RegionJob unless the text is blank, records a
 * StreamPart and a StreamRegion under the same id, and resets the decoder. The visible text is
 * then rebuilt from settled_text, parts and the current preview, and handed back only if its key
 * changed.
 */
#include "vorma-engine/dictation/utterance_stream.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "vorma-core/log.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::engine::dictation {

namespace {

namespace inf = inference;

constexpr std::string_view kStreamTarget = "vorma_engine::utterance_stream";
// Separates the parts from the preview in the rendered key.
constexpr char kKeySeparator = '\x1f';

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// One preview step on exactly one hop of new audio.
void feed_preview_step(inf::PreviewDecoder& decoder, std::span<const float> step) {
  if (auto* nemotron = std::get_if<inf::NemotronDecoder>(&decoder)) {
    if (auto ok = inf::nemotron_stream_chunk(*nemotron, step); !ok)
      log::warn(kStreamTarget, "utterance chunk error: {}", ok.error().message);
    return;
  }
  auto& eou = std::get<inf::EouDecoder>(decoder);
  const auto [window_len, hop] = inf::preview_window(decoder);
  const std::uint64_t carried = window_len - hop;
  if (eou.context.empty()) eou.context.assign(carried, 0.0f);
  std::vector<float> window = eou.context;
  window.insert(window.end(), step.begin(), step.end());
  window.resize(window_len, 0.0f);
  // Position of the window's first sample, 0 while the window still reaches into the padding. With
  // a window of 10 and a hop of 4, carried is 6: consumed 0 and 4 give 0, consumed 8 gives 2.
  const std::uint64_t offset = saturating_sub(eou.consumed, carried);
  if (auto ok = inf::eou_stream_chunk(eou, window, offset); !ok) {
    log::warn(kStreamTarget, "utterance chunk error: {}", ok.error().message);
    return;
  }
  eou.consumed += hop;
  eou.context.assign(window.end() - static_cast<std::ptrdiff_t>(carried), window.end());
}

// Decodes what is left of the preview input at an utterance end.
void flush_preview(inf::PreviewDecoder& decoder, std::span<const float> remaining) {
  if (auto* nemotron = std::get_if<inf::NemotronDecoder>(&decoder)) {
    if (remaining.empty()) return;
    if (auto ok = inf::nemotron_stream_chunk(*nemotron, remaining); !ok)
      log::warn(kStreamTarget, "utterance flush error: {}", ok.error().message);
    return;
  }
  auto& eou = std::get<inf::EouDecoder>(decoder);
  if (remaining.empty() && eou.context.empty()) return;
  const auto [window_len, hop] = inf::preview_window(decoder);
  std::vector<float> tail = eou.context;
  tail.insert(tail.end(), remaining.begin(), remaining.end());
  // Windows overlap by window_len - hop and short ones are padded with silence. With window 10,
  // hop 4, consumed 8, a context of 6 and 2 samples remaining, the tail holds 8 samples from
  // position 2 and is decoded in windows at 2 and 6.
  const std::uint64_t base = saturating_sub(eou.consumed, eou.context.size());
  for (std::uint64_t start = 0; start < tail.size(); start += hop) {
    const std::uint64_t end = std::min<std::uint64_t>(start + window_len, tail.size());
    std::vector<float> window(tail.begin() + static_cast<std::ptrdiff_t>(start),
                              tail.begin() + static_cast<std::ptrdiff_t>(end));
    window.resize(window_len, 0.0f);
    if (auto ok = inf::eou_stream_chunk(eou, window, start + base); !ok) {
      log::warn(kStreamTarget, "utterance flush error: {}", ok.error().message);
      break;
    }
  }
  eou.consumed += remaining.size();
  eou.context.clear();
}

// Must run after the preview text and language were read, since the reset discards them.
// vad_input, samples_seen, the segmenter and the parts carry on across utterances; utterance_start
// may go stale, as it is read only while in_speech is set.
void end_utterance(UtteranceStream& stream, inf::PreviewDecoder& decoder) {
  inf::reset_preview_stream(decoder);
  stream.utterance_audio.clear();
  stream.in_speech = false;
  stream.preview_input.clear();
}

void on_segment_event(UtteranceStream& stream, inf::PreviewDecoder& decoder,
                      DictationBundle& bundle, SegmentEvent& event) {
  if (auto* start = std::get_if<SpeechStart>(&event)) {
    stream.in_speech = true;
    // samples_seen already includes the chunk that raised the event, and the audio starts with the
    // pre-roll, so counting back gives the first sample: two chunks seen and two held start at 0.
    stream.utterance_start = saturating_sub(stream.samples_seen, start->audio.size());
    stream.utterance_audio = std::move(start->audio);
  } else if (auto* more = std::get_if<SpeechContinue>(&event)) {
    stream.utterance_audio.insert(stream.utterance_audio.end(), more->audio.begin(),
                                  more->audio.end());
  } else {
    utterance_stream_flush(stream, decoder, bundle, std::get<SpeechEnd>(event).silent_chunks);
  }
}

} // namespace

SegmenterConfig dictation_segmenter_config() {
  return SegmenterConfig{.min_speech_chunks = 1,
                         .hangover_chunks = 2,
                         .preroll_chunks = 1,
                         .start_threshold = 0.6f,
                         .end_threshold = 0.35f,
                         .rms_floor = 0.0f};
}

std::optional<std::string> utterance_stream_push(UtteranceStream& stream,
                                                 inf::PreviewDecoder& decoder, inf::VadState& vad,
                                                 DictationBundle& bundle,
                                                 std::span<const float> samples) {
  // The preview runs first, so a speech end found further down takes a text that covers the whole
  // hops of this block.
  stream.preview_input.insert(stream.preview_input.end(), samples.begin(), samples.end());
  const std::uint64_t hop = inf::preview_window(decoder).hop;
  std::size_t fed = 0;
  while (hop > 0 && stream.preview_input.size() - fed >= hop) {
    feed_preview_step(decoder, std::span<const float>(stream.preview_input).subspan(fed, hop));
    fed += hop;
  }
  stream.preview_input.erase(stream.preview_input.begin(),
                             stream.preview_input.begin() + static_cast<std::ptrdiff_t>(fed));

  stream.vad_input.insert(stream.vad_input.end(), samples.begin(), samples.end());
  std::size_t cut = 0;
  while (stream.vad_input.size() - cut >= kVadChunkSamples) {
    // chunk points into vad_input. A flush inside this loop clears other buffers but leaves
    // vad_input alone, and the used part is erased only after the loop.
    const auto chunk = std::span<const float>(stream.vad_input).subspan(cut, kVadChunkSamples);
    cut += kVadChunkSamples;
    stream.samples_seen += kVadChunkSamples;
    float probability = 0.0f;
    if (auto p = inf::run_vad(vad, chunk); p) {
      probability = *p;
    } else {
      // The probability stays 0 and the chunk still goes to the gate, so the segmenter and
      // samples_seen stay in step.
      log::warn(kStreamTarget, "utterance vad error: {}", p.error().message);
    }
    for (auto& event : vad_rms_gate(stream.segmenter, chunk, probability))
      on_segment_event(stream, decoder, bundle, event);
  }
  stream.vad_input.erase(stream.vad_input.begin(),
                         stream.vad_input.begin() + static_cast<std::ptrdiff_t>(cut));

  return refresh_stream_text(stream, inf::preview_text(decoder));
}

void utterance_stream_flush(UtteranceStream& stream, inf::PreviewDecoder& decoder,
                            DictationBundle& bundle, std::uint64_t silent_chunks) {
  flush_preview(decoder, stream.preview_input);
  stream.preview_input.clear();
  std::string text = inf::preview_text(decoder);
  if (trimmed(text).empty()) {
    end_utterance(stream, decoder);
    return;
  }

  // One silent chunk stays at the end of the region.
  const std::uint64_t drop = (std::max<std::uint64_t>(silent_chunks, 1) - 1) * kVadChunkSamples;
  // The maximum above keeps a count of 0 from wrapping, so 0 and 1 drop nothing; 2 silent chunks
  // with 6 chunks held drop one and leave 5. The size is read here because the vector is moved
  // from below.
  const std::uint64_t held = stream.utterance_audio.size();
  const std::uint64_t start =
      stream.in_speech ? stream.utterance_start : saturating_sub(stream.samples_seen, held);
  std::vector<float> audio = std::move(stream.utterance_audio);
  audio.resize(saturating_sub(held, drop));

  const std::uint64_t region = take_region_id(bundle);
  const std::uint64_t end = start + audio.size();
  // A batch thread that is gone loses the region; the part keeps its preview.
  (void)bundle.jobs.send(RegionJob{std::move(audio), text, inf::preview_language(decoder), region,
                                   armed_snapshot(bundle)});
  stream.parts.push_back(StreamPart{std::move(text), region});
  if (stream.regions.size() >= kMaxStreamRegions) stream.regions.pop_front();
  stream.regions.push_back(StreamRegion{region, start, end});
  end_utterance(stream, decoder);
}

std::string joined_stream_text(const UtteranceStream& stream, std::string_view preview) {
  std::string joined = stream.settled_text;
  auto append = [&joined](std::string_view piece) {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
  };
  for (const auto& part : stream.parts)
    append(trimmed(part.text));
  append(trimmed(preview));
  return joined;
}

std::optional<std::string> refresh_stream_text(UtteranceStream& stream, std::string_view preview) {
  std::string key = joined_stream_text(stream, {});
  key += kKeySeparator;
  key += preview;
  // The key separates parts from preview, so "hello" moving from the preview into a part counts as
  // a change although the text reads the same. It holds at least the separator, so a new stream's
  // first call gives a text, even an empty one.
  if (key == stream.last_key) return std::nullopt;
  stream.last_key = std::move(key);
  return joined_stream_text(stream, preview);
}

} // namespace vorma::engine::dictation
