/*
 * Turns the front of the open utterance into a pair of outputs, one to show and one to store. The
 * decoder and `preview_words_committed` count from the utterance start, while the sample buffer
 * counts from the last cut, and `split_offset` bridges the two. At the utterance end the order is
 * a last split, the decoding of unseen audio, the commit, then the emptying of the buffer. Each
 * step reads state the one before it leaves in the pipeline.
 */
#include "vorma-engine/lane/segment_commit.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-engine/lane/live_split.h"

namespace vorma::engine {

namespace {

constexpr const char* kTarget = "vorma_engine::pipeline";
constexpr const char* kStreamingTarget = "vorma_inference::pipeline::streaming";

// Floors at zero, since an unsigned difference would wrap: a word at 380 ms against a piece start
// of 400 ms gives 0.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The uncommitted words of the decoder up to (Cut) or past (Final) the cut,
// rebased onto the open piece, and how many of the decoder's words they are.
struct TakenWords {
  std::vector<WordTimingMs> words;
  std::size_t count = 0;
};

// Reads from `preview_words_committed` on and leaves that counter alone, so `preview_remainder`
// can look without consuming. `commit_segment` advances it by `count`.
TakenWords take_words(const Pipeline& p, std::uint64_t piece_samples, SegmentEnd end) {
  TakenWords out;
  if (!p.preview || p.preview_off) return out;
  const auto all = inference::preview_word_timings(*p.preview);
  const std::uint64_t offset_ms = samples_to_ms(p.split_offset);
  const std::uint64_t cut_ms = samples_to_ms(p.split_offset + piece_samples);
  for (std::size_t i = p.preview_words_committed; i < all.size(); ++i) {
    // The start decides, so a word that straddles the cut stays whole in the earlier piece. With a
    // cut at 400 ms, a word starting at 320 is taken, while one at 400 or 480 waits. Stopping here
    // relies on the words being in order of start.
    if (end == SegmentEnd::Cut && all[i].start_ms >= cut_ms) break;
    out.words.push_back(
        {all[i].word, minus(all[i].start_ms, offset_ms), minus(all[i].end_ms, offset_ms)});
    ++out.count;
  }
  return out;
}

std::string join_words(const std::vector<WordTimingMs>& words) {
  std::string text;
  for (const auto& w : words) {
    if (!text.empty()) text += ' ';
    text += w.word;
  }
  return text;
}

// Seconds count from the start of the piece. The defaults are what a piece without an embedding
// carries.
struct PieceEmbedding {
  std::optional<std::vector<float>> embedding;
  std::uint32_t start_sec = 0;
  std::uint32_t len_sec = 0;
  bool ambiguous = false;
};

// `piece_samples` must not exceed the utterance, because the short path below makes a span of that
// length over the buffer.
PieceEmbedding embed_piece(Pipeline& p, std::uint64_t piece_samples) {
  PieceEmbedding out;
  feed_split_embedder(p, piece_samples);
  const auto& windows = p.split_embedder.windows;
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<float> mean;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const auto& w = windows[i];
    // A window reaching past the piece holds audio that belongs to someone later, or silence, so
    // it is left out of the mean.
    if (w.start_sample + w.samples > piece_samples) break;
    if (count == 0) {
      first = i;
      mean.assign(w.embedding.size(), 0.0f);
    }
    // The first window fixes the size of the mean; the smaller size bounds the loop should a later
    // one differ.
    for (std::size_t d = 0; d < std::min(mean.size(), w.embedding.size()); ++d)
      mean[d] += w.embedding[d];
    ++count;
  }
  if (count > 0) {
    for (auto& v : mean)
      v /= static_cast<float>(count);
    out.embedding = std::move(mean);
    out.start_sec =
        static_cast<std::uint32_t>(windows[first].start_sample / inference::kSplitWindowSamples);
    out.len_sec = static_cast<std::uint32_t>(count);
    return out;
  }
  // Too little audio even for the short path: the piece goes on without an embedding.
  if (piece_samples < inference::kMinEmbedSamples) return out;
  // Shorter than one window: embed it whole, a less certain voice.
  const auto started = std::chrono::steady_clock::now();
  auto one = inference::embed_frames(p.split_embedder,
                                     std::span<const float>(p.utterance.data(), piece_samples));
  p.timings.split_embedder.add(std::chrono::steady_clock::now() - started);
  if (!one) {
    log::warn(kTarget, "segment embedding failed: {}", one.error().message);
    return out;
  }
  out.embedding = std::move(*one);
  out.len_sec = 1;
  out.ambiguous = true;
  return out;
}

void log_timings(const Pipeline& p, std::uint64_t start_ms, std::uint64_t end_ms) {
  const auto& t = p.timings;
  log::info(kTarget,
            "[TIMING] segment utt={} {}-{}ms: vad {} ({} runs), preview {} ({} steps), "
            "split detector {} ({} checks), split embedder {} ({} runs)",
            p.utterance_id, start_ms, end_ms, duration_text(t.vad.total), t.vad.count,
            duration_text(t.preview.total), t.preview.count, duration_text(t.split_detector.total),
            t.split_detector.count, duration_text(t.split_embedder.total), t.split_embedder.count);
}

// Decodes the audio past what the preview has seen, in whole windows.
void decode_tail(Pipeline& p) {
  if (!p.preview || p.preview_off) return;
  // A zero hop would keep the loop below from ever advancing.
  const auto [window, hop] = inference::preview_window(*p.preview);
  if (window == 0 || hop == 0) return;
  const std::uint64_t len = p.utterance.size();
  // After the first window, a window's new audio is its last `hop` samples.
  const std::uint64_t lead = window > hop ? window - hop : 0;
  // `preview_pos` is where the next window starts, not where decoding ended. With a window of 400
  // and a hop of 160, one step leaves it at 160 although 400 samples were seen, so a buffer of 400
  // needs no further step.
  auto seen = [&] { return p.preview_pos == 0 ? 0 : p.preview_pos + lead; };
  while (seen() < len) {
    const std::uint64_t start = p.preview_pos;
    p.preview_pos += hop;
    std::vector<float> chunk(window, 0.0f);
    // The loop condition keeps `start` below `len`, so this cannot wrap. The rest of the chunk
    // stays zero.
    const std::uint64_t have = std::min(window, len - start);
    std::copy_n(p.utterance.begin() + static_cast<std::ptrdiff_t>(start), have, chunk.begin());
    const auto started = std::chrono::steady_clock::now();
    // Earlier cuts were taken off the buffer, so the offset is added back to give the decoder a
    // position in the whole utterance.
    auto step = inference::process_chunk(*p.preview, chunk, start + p.split_offset);
    p.timings.preview.add(std::chrono::steady_clock::now() - started);
    if (!step) {
      log::warn(kStreamingTarget, "streaming tail flush failed (non-fatal): {}",
                step.error().message);
      // Words decoded before the failure stay in the decoder and are still picked up below.
      break;
    }
  }
  auto rest = preview_remainder(p);
  p.partial_text = rest.text;
  p.stream_text = rest.text;
  p.word_timings = std::move(rest.word_timings);
}

} // namespace

std::uint64_t segment_start_ms(const Pipeline& pipeline) {
  return pipeline.utterance_start_ms + samples_to_ms(pipeline.split_offset);
}

PreviewRemainder preview_remainder(const Pipeline& pipeline) {
  PreviewRemainder out;
  // The zero length has no effect: `Final` ignores the cut time.
  auto taken = take_words(pipeline, 0, SegmentEnd::Final);
  out.text = pipeline.preview_words_committed == 0 && pipeline.preview && !pipeline.preview_off
                 ? inference::preview_text(*pipeline.preview)
                 : join_words(taken.words);
  out.word_timings = std::move(taken.words);
  return out;
}

void commit_segment(Pipeline& pipeline, std::uint64_t piece_samples, std::uint64_t end_ms,
                    SegmentEnd end, std::vector<LaneOutput>& outputs) {
  Pipeline& p = pipeline;
  piece_samples = std::min<std::uint64_t>(piece_samples, p.utterance.size());
  const std::uint64_t start_ms = segment_start_ms(p);
  // Also keeps the subtraction for `voiced` below from wrapping.
  end_ms = std::max(end_ms, start_ms);

  // Words and text must both be taken before the counter moves, as both depend on its old value.
  auto taken = take_words(p, piece_samples, end);
  // The decoder's own text covers the whole utterance, so a cut, even the first, has to join its
  // words instead.
  std::string text =
      p.preview_words_committed == 0 && end == SegmentEnd::Final && p.preview && !p.preview_off
          ? inference::preview_text(*p.preview)
          : join_words(taken.words);
  p.preview_words_committed += taken.count;
  std::optional<std::string> language;
  if (p.preview && !p.preview_off) language = inference::preview_language(*p.preview);
  // The voice is taken from the line's own span: a final piece still holds the
  // voice gate's hangover, silence past the line's end that would blur the
  // embedding. The end is in whole milliseconds, so one more millisecond keeps
  // a cut's last samples.
  const std::uint64_t voiced =
      std::min(piece_samples, (end_ms - start_ms + 1) * kSampleRate / 1000);
  // A final piece of 64000 samples ending 2500 ms after its start gives 2501 * 16 = 40016 samples
  // of voice. A cut of 6400 samples at 400 ms gives 6416, brought back to 6400.
  auto voice = embed_piece(p, voiced);

  // Goes first, so the live line exists with its final text when the finished segment looks for
  // its id. The words are copied here and moved below.
  outputs.push_back(PendingSegment{.text = std::move(text),
                                   .word_timings = taken.words,
                                   .utterance_id = p.utterance_id,
                                   .start_ms = start_ms,
                                   .end_ms = end_ms});
  outputs.push_back(FinishedSegment{
      .samples = std::vector<float>(
          p.utterance.begin(), p.utterance.begin() + static_cast<std::ptrdiff_t>(piece_samples)),
      .word_timings = std::move(taken.words),
      .embedding = std::move(voice.embedding),
      .window_start_sec = voice.start_sec,
      .window_len_sec = voice.len_sec,
      .window_ambiguous = voice.ambiguous,
      .language = std::move(language),
      .utterance_id = p.utterance_id,
      .start_ms = start_ms,
      .end_ms = end_ms});
  log_timings(p, start_ms, end_ms);
}

vorma::Result<void> flush_preview_tail(Pipeline& pipeline, std::vector<LaneOutput>& outputs,
                                       std::uint64_t end_ms) {
  Pipeline& p = pipeline;
  // Runs before the piece start is read, so a cut made here counts in `start_ms`.
  auto split = live_split_step(p, p.utterance.size(), true, outputs);
  if (!split) {
    // The utterance is still committed below; losing it would be worse.
    log::warn(kTarget, "live split at the utterance end failed: {}", split.error().message);
  }
  if (!p.in_speech) return {};

  const std::uint64_t start_ms = segment_start_ms(p);
  end_ms = std::max(end_ms, start_ms);
  p.in_speech = false;
  outputs.push_back(SpeechEnded{.end_ms = end_ms});
  // Must precede the commit, or the last words would be missing from both segments.
  decode_tail(p);
  // An empty buffer yields `SpeechEnded` alone.
  if (!p.utterance.empty())
    commit_segment(p, p.utterance.size(), end_ms, SegmentEnd::Final, outputs);
  p.utterance.clear();
  p.preview_pos = 0;
  return {};
}

} // namespace vorma::engine
