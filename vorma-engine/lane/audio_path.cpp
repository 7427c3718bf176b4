/*
 * Cuts captured samples into voice-activity chunks and turns them into lane outputs. The gate's
 * events open, grow or close the utterance held in the Pipeline, and after each chunk the preview
 * and split steps run over what has grown. These steps share the Pipeline's cursors, so opening an
 * utterance resets them before a step reads them. Times stay in audio milliseconds until delivery,
 * which maps them to the capture clock before tracking sees an output.
 */
#include "vorma-engine/lane/audio_path.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "vorma-core/log.h"
#include "vorma-engine/lane/live_split.h"
#include "vorma-engine/lane/segment_commit.h"

namespace vorma::engine {

namespace {

constexpr const char* kStreamingTarget = "vorma_inference::pipeline::streaming";

// Stops at zero because the operands are unsigned and a plain difference would wrap: minus(3, 5)
// is 0.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

void start_utterance(Pipeline& p, std::vector<float> audio, std::vector<LaneOutput>& out) {
  p.in_speech = true;
  p.utterance_id = p.next_utterance_id++;
  // Counts back from the end of the current chunk by the audio handed over, so it must read the
  // size before the move below.
  p.utterance_start_ms = samples_to_ms(minus(p.samples_processed, audio.size()));
  p.utterance = std::move(audio);
  p.preview_pos = 0;
  if (p.preview) inference::reset_preview_stream(*p.preview);
  clear_utterance_progress(p);
  out.push_back(UtteranceStarted{.utterance_id = p.utterance_id, .start_ms = p.utterance_start_ms});
}

vorma::Result<void> drain_preview(Pipeline& p, std::vector<LaneOutput>& out) {
  // One second at 16 kHz, used only when the preview is off and the split check has to set its own
  // pace.
  std::uint64_t window = 16000;
  std::uint64_t hop = 16000;
  if (!p.preview_off) {
    if (!p.preview) return {};
    const auto w = inference::preview_window(*p.preview);
    window = w.window;
    hop = w.hop;
  }
  // A zero hop would leave preview_pos in place, and the loop could run forever on the same
  // samples.
  if (window == 0 || hop == 0) return {};
  while (p.in_speech && p.utterance.size() >= p.preview_pos + window) {
    const std::uint64_t start = p.preview_pos;
    // Moved on before the step runs, so a failing step is not repeated over the same window.
    // Windows overlap when the hop is shorter: window 10080 and hop 5120 step at 10080 and 15200
    // samples.
    p.preview_pos += hop;
    if (p.preview_off) {
      if (auto tick = live_split_tick(p, out); !tick) return tick;
      continue;
    }
    const std::vector<float> copy(p.utterance.begin() + static_cast<std::ptrdiff_t>(start),
                                  p.utterance.begin() +
                                      static_cast<std::ptrdiff_t>(start + window));
    // The playing time of one hop, 320 ms for 5120 samples; a step that takes longer falls behind
    // live audio.
    const double budget_ms = static_cast<double>(hop) * 1000.0 / 16000.0;
    const auto started = std::chrono::steady_clock::now();
    // The decoder counts from its stream start, which earlier cuts left behind.
    auto step = inference::process_chunk(*p.preview, copy, start + p.split_offset);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    p.timings.preview.add(elapsed);
    VORMA_TRY(step);
    if (!*step) break;
    const double took_ms = std::chrono::duration<double, std::milli>(elapsed).count();
    if (took_ms > budget_ms) {
      log::warn(kStreamingTarget, "  preview.process_chunk took {:.0f}ms (budget ~{:.0f}ms)",
                took_ms, budget_ms);
    }
    auto rest = preview_remainder(p);
    if (!(*step)->empty()) {
      p.partial_text = rest.text;
      p.stream_text = rest.text;
    }
    // Copied here and moved only into the output, so the pipeline keeps its own timings. They are
    // replaced even when the step brought no text.
    p.word_timings = rest.word_timings;
    out.push_back(PreviewText{.text = p.partial_text,
                              .word_timings = std::move(rest.word_timings),
                              .utterance_id = p.utterance_id,
                              .at_ms = samples_to_ms(p.samples_processed)});
    if (auto tick = live_split_tick(p, out); !tick) return tick;
  }
  return {};
}

} // namespace

void start_capture_timeline(CaptureTimeline& timeline, std::optional<std::uint64_t> anchor) {
  timeline = CaptureTimeline{};
  timeline.enabled = anchor.has_value();
  timeline.anchor = anchor.value_or(0);
}

// The stamp marks the end of the block, so its duration is taken off to find where it started.
// That start is compared with the place the newest anchor predicts.
void note_capture_block(CaptureTimeline& t, std::uint64_t n, std::uint64_t frame_time) {
  if (!t.enabled) return;
  const std::uint64_t audio_ms = samples_to_ms(t.samples_received);
  t.samples_received += n;
  const std::uint64_t capture_ms = minus(frame_time, t.anchor) / 10000;
  const std::uint64_t block_start = minus(capture_ms, samples_to_ms(n));
  if (t.anchors.empty()) {
    t.anchors.emplace_back(audio_ms, block_start);
    return;
  }
  const auto [a, c] = t.anchors.back();
  // Cannot underflow, because samples_received only grows and audio_ms is therefore at or past the
  // last anchor.
  const std::uint64_t expected = audio_ms - a + c;
  const std::uint64_t gap = minus(block_start, expected);
  // One block within the limit ends the run, so only an unbroken delay adds an anchor. Early
  // blocks count as a gap of zero.
  if (gap < kLateGapMs) {
    t.gap_run = false;
  } else if (!t.gap_run) {
    t.gap_run = true;
    t.gap_min = gap;
    t.gap_count = 1;
  } else {
    // The smallest gap is the delay that the whole run shares; gaps of 120, 100 and 140 ms shift
    // the clock by 100.
    t.gap_min = std::min(t.gap_min, gap);
    t.gap_count += 1;
    if (t.gap_count >= kLateRunBlocks) {
      // Anchored at the block that completes the run, so earlier audio keeps its old mapping.
      t.anchors.emplace_back(audio_ms, expected + t.gap_min);
      if (t.anchors.size() > kMaxTimelineAnchors) t.anchors.pop_front();
      t.gap_run = false;
    }
  }
}

std::uint64_t to_capture_ms(const CaptureTimeline& t, std::uint64_t ms) {
  if (!t.enabled || t.anchors.empty()) return ms;
  for (auto it = t.anchors.rbegin(); it != t.anchors.rend(); ++it) {
    if (it->first <= ms) return ms - it->first + it->second;
  }
  const auto [a, c] = t.anchors.front();
  return minus(c + ms, a);
}

// Rewrites the output in place, so each output should pass through once; a second pass would shift
// it again. Alternatives not named here stay as they are.
void map_output_times(const CaptureTimeline& t, LaneOutput& output) {
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, UtteranceStarted>) {
          o.start_ms = to_capture_ms(t, o.start_ms);
        } else if constexpr (std::is_same_v<T, PreviewText>) {
          o.at_ms = to_capture_ms(t, o.at_ms);
        } else if constexpr (std::is_same_v<T, SpeechEnded>) {
          o.end_ms = to_capture_ms(t, o.end_ms);
        } else if constexpr (std::is_same_v<T, PendingSegment> ||
                             std::is_same_v<T, FinishedSegment>) {
          o.start_ms = to_capture_ms(t, o.start_ms);
          o.end_ms = to_capture_ms(t, o.end_ms);
        } else if constexpr (std::is_same_v<T, SegmentSplit>) {
          o.split_ms = to_capture_ms(t, o.split_ms);
        }
      },
      output);
}

vorma::Result<void> live_split_tick(Pipeline& p, std::vector<LaneOutput>& outputs) {
  if (!p.in_speech) return {};
  // Taken before the split step; after a cut the size is read again, because the utterance may
  // have changed.
  const std::uint64_t len = p.utterance.size();
  VORMA_ASSIGN_OR_RETURN(auto split, live_split_step(p, len, false, outputs));
  if (split) {
    p.last_embed_at = p.utterance.size();
    push_split_embedder(p, p.last_embed_at, outputs);
  } else if (minus(len, p.last_embed_at) >= inference::kSplitWindowSamples) {
    // Moves on even when the utterance is still too short to push: a tick at 16640 samples pushes
    // nothing, yet the next refresh waits for 16000 more.
    p.last_embed_at = len;
    if (len >= 2 * inference::kSplitWindowSamples || p.split_offset > 0)
      push_split_embedder(p, len, outputs);
  }
  return {};
}

vorma::Result<void> process_audio_block(Pipeline& p, CaptureTimeline& timeline,
                                        std::span<const float> samples, std::uint64_t frame_time,
                                        std::vector<LaneOutput>& outputs) {
  note_capture_block(timeline, samples.size(), frame_time);
  p.accumulator.insert(p.accumulator.end(), samples.begin(), samples.end());

  std::vector<LaneOutput> out;
  std::size_t taken = 0;
  // Chunks are cut from the front; the rest moves to the front once per block
  // (also on failure, so the failed chunk is not retried).
  struct Compact {
    std::vector<float>& acc;
    std::size_t& taken;
    ~Compact() { acc.erase(acc.begin(), acc.begin() + static_cast<std::ptrdiff_t>(taken)); }
  } compact{p.accumulator, taken};

  while (p.accumulator.size() - taken >= kVadChunkSamples) {
    // Points into the accumulator, which therefore must not change size until the loop is done.
    const std::span<const float> chunk(p.accumulator.data() + taken, kVadChunkSamples);
    taken += kVadChunkSamples;
    p.samples_processed += kVadChunkSamples;

    const auto started = std::chrono::steady_clock::now();
    auto probability = inference::run_vad(p.vad, chunk);
    p.timings.vad.add(std::chrono::steady_clock::now() - started);
    VORMA_TRY(probability);

    for (auto& event : vad_rms_gate(p.segmenter, chunk, *probability)) {
      if (auto* start = std::get_if<SpeechStart>(&event)) {
        start_utterance(p, std::move(start->audio), out);
      } else if (auto* more = std::get_if<SpeechContinue>(&event)) {
        if (p.in_speech)
          p.utterance.insert(p.utterance.end(), more->audio.begin(), more->audio.end());
      } else if (auto* end = std::get_if<SpeechEnd>(&event)) {
        // The trailing silence is taken off: ten chunks processed with four silent ones end at
        // 24960 samples, or 1560 ms.
        const std::uint64_t end_ms =
            samples_to_ms(minus(p.samples_processed, end->silent_chunks * kVadChunkSamples));
        if (auto flushed = flush_preview_tail(p, out, end_ms); !flushed) return flushed;
      }
    }
    if (auto drained = drain_preview(p, out); !drained) return drained;
    // Continuous speech is committed in pieces of at most 30 s, also on lanes
    // whose preview never ticks the split.
    if (p.in_speech && p.utterance.size() >= kMaxUtteranceSamples) {
      if (auto tick = live_split_tick(p, out); !tick) return tick;
    }
  }
  outputs.insert(outputs.end(), std::make_move_iterator(out.begin()),
                 std::make_move_iterator(out.end()));
  return {};
}

void deliver_lane_outputs(const CaptureTimeline& timeline, std::vector<LaneOutput> outputs,
                          Lane lane, CommitHandoff& commit, PreviewItem& item,
                          TentativeTracker& tracker, TentativeHost& host) {
  for (auto& output : outputs)
    map_output_times(timeline, output);
  // Looked up before tracking, which can put another item in place of the one being cut. Only the
  // first cut concerns that item; later cuts fall in its successors.
  if (item.exists()) {
    for (const auto& output : outputs) {
      if (const auto* split = std::get_if<SegmentSplit>(&output)) {
        host.note_live_split(lane, *item.id, split->split_ms);
        break;
      }
    }
  }
  for (auto& output : outputs)
    track_tentative(std::move(output), lane, commit, item, tracker, host);
}

} // namespace vorma::engine
