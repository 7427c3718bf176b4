/*
 * Checks the open utterance of a lane and cuts it in two when the voice changes or the length
 * bound is reached. A step looks for an edge in the split embedder's windows, moves the cut to a
 * pause close by if there is one, then commits the front piece and rebases the pipeline on the
 * audio that is left. Window positions and cut positions both count from the first sample of the
 * buffer, so the buffer and the embedder have to move together. A step makes at most one cut.
 */
#include "vorma-engine/lane/live_split.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vorma-core/log.h"
#include "vorma-engine/lane/segment_commit.h"
#include "vorma-inference/embedding.h"

namespace vorma::engine {

namespace {

constexpr const char* kTarget = "vorma_engine::pipeline::split";
constexpr std::uint64_t kFrameSamples = 160;

// Mean of windows[first .. first + count).
std::vector<float> mean_of(const std::deque<inference::WindowEmbedding>& windows, std::size_t first,
                           std::size_t count) {
  // The first window sets the dimension. A count of 0 gives an empty vector, and the max below
  // keeps the divisor above 0.
  std::vector<float> mean;
  for (std::size_t i = first; i < first + count; ++i) {
    const auto& e = windows[i].embedding;
    if (mean.empty()) mean.assign(e.size(), 0.0f);
    for (std::size_t d = 0; d < std::min(mean.size(), e.size()); ++d)
      mean[d] += e[d];
  }
  for (auto& v : mean)
    v /= static_cast<float>(std::max<std::size_t>(count, 1));
  return mean;
}

float frame_rms(std::span<const float> frame) {
  double sum = 0.0;
  for (float v : frame)
    sum += static_cast<double>(v) * v;
  return static_cast<float>(
      std::sqrt(sum / static_cast<double>(std::max<std::size_t>(frame.size(), 1))));
}

// Commits utterance[0 .. cut) and starts the open piece at the cut.
void cut_utterance(Pipeline& p, std::uint64_t cut, float distance,
                   std::vector<LaneOutput>& outputs) {
  // Read before split_offset grows: after an earlier cut at 48000, a cut at 32000 in the buffer
  // means 80000 samples, 5000 ms after the utterance start.
  const std::uint64_t split_ms = p.utterance_start_ms + samples_to_ms(p.split_offset + cut);
  // Has to come before the erase, while the piece is still at the front of the buffer.
  commit_segment(p, cut, split_ms, SegmentEnd::Cut, outputs);

  p.utterance.erase(p.utterance.begin(), p.utterance.begin() + static_cast<std::ptrdiff_t>(cut));
  // A preview position inside the removed piece becomes 0; the plain subtraction would wrap.
  p.preview_pos = p.preview_pos > cut ? p.preview_pos - cut : 0;
  p.splits.push_back({.at_sample = p.split_offset + cut, .distance = distance});
  p.split_offset += cut;
  // The embedder's positions count from the buffer start, which just moved.
  reset_split_embedder(p);

  outputs.push_back(SegmentSplit{.utterance_id = p.utterance_id, .split_ms = split_ms});
  auto rest = preview_remainder(p);
  // The pipeline takes its copies first, because the output below moves the text and timings away.
  p.partial_text = rest.text;
  p.stream_text = rest.text;
  p.word_timings = rest.word_timings;
  outputs.push_back(PreviewText{.text = std::move(rest.text),
                                .word_timings = std::move(rest.word_timings),
                                .utterance_id = p.utterance_id,
                                .at_ms = samples_to_ms(p.samples_processed)});
  log::info(kTarget, "live split utt={} at {}ms ({})", p.utterance_id, split_ms,
            distance > 0.0f ? fmt::format("speaker distance {:.3f}", distance)
                            : std::string("length bound"));
}

} // namespace

std::optional<SpeakerChange>
find_speaker_change(const std::deque<inference::WindowEmbedding>& windows, std::uint64_t limit,
                    bool final) {
  std::size_t n = 0;
  // Stops at the first window that ends past the limit, so n is the length of a leading run: six
  // one-second windows with a limit of 80000 give 5.
  while (n < windows.size() && windows[n].start_sample + windows[n].samples <= limit)
    ++n;
  auto judged = [&](std::size_t edge) {
    return edge >= kSplitMinWindows && n - edge >= kSplitMinWindows;
  };
  auto distance = [&](std::size_t edge) {
    const std::size_t left = std::min(edge, kSplitMaxWindows);
    const std::size_t right = std::min(n - edge, kSplitMaxWindows);
    return inference::cosine_distance(mean_of(windows, edge - left, left),
                                      mean_of(windows, edge, right));
  };
  if (n < 2 * kSplitMinWindows) return std::nullopt;
  // With orthogonal voices AAABBB, edge 2 compares AA with ABB, about 0.55, and loses to edge 3 at
  // 1.0, which also beats edge 4. With AAABB, edge 4 has one window after it, so a live check
  // returns nothing and a final one takes edge 3.
  for (std::size_t edge = kSplitMinWindows; edge + kSplitMinWindows <= n; ++edge) {
    const float d = distance(edge);
    // The negated form also skips a NaN distance.
    if (!(d > kSplitDistance)) continue;
    if (judged(edge - 1) && distance(edge - 1) > d) continue;
    if (judged(edge + 1)) {
      if (distance(edge + 1) > d) continue;
    } else if (!final) {
      return std::nullopt; // the next window may show a clearer edge
    }
    return SpeakerChange{.at_sample = windows[edge].start_sample, .distance = d};
  }
  return std::nullopt;
}

std::uint64_t cut_at_pause(std::span<const float> utterance, std::uint64_t target, std::uint64_t lo,
                           std::uint64_t hi) {
  hi = std::min<std::uint64_t>(hi, utterance.size());
  double sum = 0.0;
  std::size_t frames = 0;
  float quietest = std::numeric_limits<float>::max();
  std::uint64_t quietest_at = target;
  for (std::uint64_t at = lo; at + kFrameSamples <= hi; at += kFrameSamples) {
    const float rms = frame_rms(utterance.subspan(at, kFrameSamples));
    sum += rms;
    ++frames;
    const std::uint64_t middle = at + kFrameSamples / 2;
    const auto from_target = [&](std::uint64_t x) { return x > target ? x - target : target - x; };
    // Between equally quiet frames, the one whose middle is nearer the target wins.
    if (rms < quietest || (rms == quietest && from_target(middle) < from_target(quietest_at))) {
      quietest = rms;
      quietest_at = middle;
    }
  }
  if (frames == 0) return target;
  const double mean = sum / static_cast<double>(frames);
  // In a fully silent span 0 < 0 is false, so the target stands. In a steady tone with zeros from
  // 35200 to 35360, the cut lands at 35280.
  return quietest < 0.5 * mean ? quietest_at : target;
}

vorma::Result<bool> live_split_step(Pipeline& pipeline, std::uint64_t utterance_len, bool final,
                                    std::vector<LaneOutput>& outputs) {
  if (!pipeline.in_speech) return false;
  const std::uint64_t len = std::min<std::uint64_t>(utterance_len, pipeline.utterance.size());
  // Windows completed since the last push must exist before the search, or a change close to the
  // end would be missed.
  if (final) feed_split_embedder(pipeline, len);

  const auto started = std::chrono::steady_clock::now();
  auto change = find_speaker_change(pipeline.split_embedder.windows, len, final);
  pipeline.timings.split_detector.add(std::chrono::steady_clock::now() - started);

  const std::span<const float> audio(pipeline.utterance.data(), len);
  // A change at 48000 is searched from 40000 to 56000. Neither bound wraps: the max covers lo, and
  // the two whole windows after the edge keep len large enough for hi.
  if (change) {
    // A piece keeps at least one second either side of the cut.
    const std::uint64_t lo =
        std::max<std::uint64_t>(change->at_sample,
                                kCutSearchSamples + inference::kSplitWindowSamples) -
        kCutSearchSamples;
    const std::uint64_t hi =
        std::min(change->at_sample + kCutSearchSamples, len - inference::kSplitWindowSamples);
    cut_utterance(pipeline, cut_at_pause(audio, change->at_sample, lo, hi), change->distance,
                  outputs);
    return true;
  }
  // The search ends at the bound, so samples past 480000 stay in the open piece. The distance 0
  // marks a length cut.
  if (!final && len >= kMaxUtteranceSamples) {
    const std::uint64_t cut =
        cut_at_pause(audio, kMaxUtteranceSamples, kMaxUtteranceSamples - kBoundSearchSamples,
                     kMaxUtteranceSamples);
    cut_utterance(pipeline, cut, 0.0f, outputs);
    return true;
  }
  return false;
}

} // namespace vorma::engine
